/*
 * Exercises ZOKDir on temporary trees (listing, sorting, attributes, opening, copying and
 * navigation), then the sort of ZOKFileProvider on its own. The directory tests build a small
 * tree, read it through a ZOKDir and compare what it reports with what was put there; their
 * fixture also checks that the working directory is unchanged at the end. Sorting permutes the
 * index fields reached through GetItem while the entries stay in place, so a sorted position has
 * to be turned into an entry number before FileName is asked. Numbers feeds chosen values to the
 * same sort, which is compared with std::sort and with a plain quicksort.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ZOKDir.h"
#include "ZOKFile.h"
#include "ZOKLog.h"
#include "cwdguard.h"
#include "testutil.h"

namespace {

// The base class records the working directory in SetUp and compares it in TearDown. A test that
// calls chdir itself therefore has to go back before it ends.
struct DirTest : zoktest::CwdGuard {
    zoktest::TempDir tmp;
    std::string P(const std::string& n) const { return tmp / n; }
    // Writes size copies of 'z', so the size is the one thing tests need to choose. A failed write
    // ends Put but not the calling test, because ASSERT_TRUE returns from the function it stands
    // in.
    void Put(const std::string& n, size_t size) { ASSERT_TRUE(zoktest::WriteAll(P(n), std::string(size, 'z'))); }
    // Resolves symbolic links, since Name() reports the resolved path and the temporary directory
    // may be reached through a link. With a null second argument realpath allocates the result,
    // which is freed here; a path that cannot be resolved gives an empty string.
    std::string Real(const std::string& p) const {
        char* r = realpath(p.c_str(), nullptr);
        std::string s = r ? r : "";
        free(r);
        return s;
    }
};

// Sorts d itself, so the mode stays in force after the call. Position k is mapped to an entry
// through GetItem(k)->index; FileName(k) would give the unsorted entry order.
std::vector<std::string> Sorted(ZOKDir& d, int mode) {
    d.Sort(mode);
    std::vector<std::string> out;
    for (unsigned k = 0; k < d.NbFiles(); ++k)
        out.push_back(d.FileName(d.GetItem(k)->index));
    return out;
}

// Returns an entry number, which stays valid across sorts but not across a reread. The result is
// -1 when the name is not listed, so callers check it before casting to unsigned.
int Find(const ZOKDir& d, const char* name) {
    for (unsigned i = 0; i < d.NbFiles(); ++i)
        if (!strcmp(d.FileName(i), name)) return (int)i;
    return -1;
}

TEST_F(DirTest, EmptyDirectory) {
    ZOKDir d(tmp.Path().c_str());
    // The two entries are "." and "..". They count as files and as subdirectories, yet IsEmpty
    // disregards them.
    EXPECT_EQ(d.NbFiles(), 2u);
    EXPECT_EQ(d.NbSubdirs(), 2u);
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(std::string(d.Name()), Real(tmp.Path()));
    Put("x", 1);
    // The file was added after the constructor read the directory, so the list is read again
    // before it is counted.
    d.Update();
    EXPECT_EQ(d.NbFiles(), 3u);
    EXPECT_FALSE(d.IsEmpty());
    d.Clear();
    EXPECT_EQ(d.NbFiles(), 0u);
}

TEST_F(DirTest, SortKeysAndFlags) {
    Put("b.txt", 10);
    Put("A.doc", 30);
    Put("c", 20);
    ASSERT_EQ(mkdir(P("d").c_str(), 0755), 0);
    ZOKDir d(tmp.Path().c_str());
    // Six entries: ".", "..", three files and the directory d.
    ASSERT_EQ(d.NbFiles(), 6u);
    std::vector<std::string> entryOrder;
    for (unsigned i = 0; i < d.NbFiles(); ++i)
        entryOrder.push_back(d.FileName(i));
    typedef std::vector<std::string> V;
    // Key 1 orders by name and key 4 by extension, names without one coming first. Adding 64 puts
    // directories ahead of files, 16 reverses and 32 makes case count. With 1 | 16 | 64 the
    // directories still lead and each group is reversed within itself: d, "..", ".", then c,
    // b.txt, A.doc. Flag 32 changes nothing here because 'A' precedes 'b' either way; CaseAndDates
    // has names that tell the two apart.
    struct Case {
        int mode;
        V want;
    } cases[] = {
        {1, V{".", "..", "A.doc", "b.txt", "c", "d"}},      {4, V{".", "..", "c", "d", "A.doc", "b.txt"}},
        {1 | 64, V{".", "..", "d", "A.doc", "b.txt", "c"}}, {1 | 16 | 64, V{"d", "..", ".", "c", "b.txt", "A.doc"}},
        {1 | 32, V{".", "..", "A.doc", "b.txt", "c", "d"}}, {1 | 16, V{"d", "c", "b.txt", "A.doc", "..", "."}},
        {5, V{".", "..", "A.doc", "b.txt", "c", "d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(d, c.mode), c.want) << c.mode;
    // By size: the three files by 10, 20, 30 bytes.
    V bySize = Sorted(d, 2);
    // Directory sizes depend on the file system, so the entries for directories are dropped and
    // just the order of the three files is compared.
    V files;
    for (const std::string& n : bySize)
        if (n == "b.txt" || n == "c" || n == "A.doc") files.push_back(n);
    EXPECT_EQ(files, (V{"b.txt", "c", "A.doc"}));
    // Entries never move: FileName(i) still names entry i.
    for (unsigned i = 0; i < d.NbFiles(); ++i)
        EXPECT_EQ(entryOrder[i], d.FileName(i));
    // Sort(0) restores the entry order and keeps the other settings.
    d.Sort(1 | 16 | 64);
    // Key 0 makes the index fields the identity again. The reverse and directories-first flags set
    // by the previous call survive, although the mode passed here contains neither.
    d.Sort(0);
    for (unsigned i = 0; i < d.NbFiles(); ++i)
        EXPECT_EQ(d.GetItem(i)->index, i);
    EXPECT_EQ(d.SortKey(), 0);
    EXPECT_TRUE(d.SortReversed());
    EXPECT_TRUE(d.SortDirsFirst());
}

TEST_F(DirTest, CaseAndDates) {
    Put("B.txt", 1);
    Put("a.doc", 2);
    // Fixed times one thousand seconds apart, so the date order does not depend on how fast the
    // files were created.
    struct timeval tv[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimes(P("a.doc").c_str(), tv), 0);
    tv[0].tv_sec = tv[1].tv_sec = 2000;
    ASSERT_EQ(utimes(P("B.txt").c_str(), tv), 0);
    ZOKDir d(tmp.Path().c_str());
    typedef std::vector<std::string> V;
    EXPECT_EQ(Sorted(d, 1), (V{".", "..", "a.doc", "B.txt"}));
    // With case ignored a.doc precedes B.txt. With flag 32 the byte values decide, and 'B' (66)
    // comes before 'a' (97).
    EXPECT_EQ(Sorted(d, 1 | 32), (V{".", "..", "B.txt", "a.doc"}));
    int a = Find(d, "a.doc");
    ASSERT_GE(a, 0);
    EXPECT_EQ(d.FileDate((unsigned)a), 1000u);
    V byDate = Sorted(d, 3);
    // The dates of "." and ".." are not controlled, so the relative position of the two files is
    // checked instead of the whole list.
    EXPECT_LT(std::find(byDate.begin(), byDate.end(), "a.doc"), std::find(byDate.begin(), byDate.end(), "B.txt"));
    // a.doc, dated 1000, is the oldest entry and has no equal, so reversing must move it from the
    // front to the back.
    EXPECT_EQ(Sorted(d, 3 | 16).back(), byDate.front());
}

// Sizes 2^31 or more apart: a signed difference would put the large file first.
TEST_F(DirTest, SizesFarApartKeepTheirOrder) {
    Put("small", 1);
    ASSERT_EQ(truncate(P("small").c_str(), 1), 0);
    Put("large", 0);
    // truncate extends the file without writing data. The size 0xA0000000 is 2684354560; minus 1
    // it is 2684354559, which as a 32-bit signed value is -1610612737, so a comparison by
    // subtraction would call the large file smaller.
    if (truncate(P("large").c_str(), (off_t)0xA0000000u) != 0) GTEST_SKIP() << "no sparse files here";
    ZOKDir d(tmp.Path().c_str());
    std::vector<std::string> bySize = Sorted(d, 2);
    EXPECT_EQ(bySize.back(), "large");
    EXPECT_EQ(d.FileSize((unsigned)Find(d, "large")), 0xA0000000u);
}

TEST_F(DirTest, EntryAttributes) {
    Put("f", 7);
    Put(".h", 1);
    ASSERT_EQ(mkdir(P("sub").c_str(), 0750), 0);
    // The link target is relative and names f beside it, so the link resolves inside the temporary
    // directory.
    ASSERT_EQ(symlink("f", P("ln").c_str()), 0);
    ASSERT_EQ(chmod(P("f").c_str(), 0640), 0);
    ZOKDir d(tmp.Path().c_str());
    int f = Find(d, "f"), h = Find(d, ".h"), s = Find(d, "sub"), l = Find(d, "ln");
    ASSERT_TRUE(f >= 0 && h >= 0 && s >= 0 && l >= 0);
    EXPECT_TRUE(d.IsFile(f));
    EXPECT_FALSE(d.IsFileDir(f));
    EXPECT_FALSE(d.IsFileHidden(f));
    EXPECT_FALSE(d.IsFileLink(f));
    EXPECT_EQ(d.FileSize(f), 7u);
    // With permissions 0640, the owner read bit 0400 and the full set 0640 are granted, while
    // 0002, write for others, is not.
    EXPECT_TRUE(d.FileAccess(f, 0400));
    EXPECT_TRUE(d.FileAccess(f, 0640));
    EXPECT_FALSE(d.FileAccess(f, 0002));
    EXPECT_TRUE(d.IsFileHidden(h));
    EXPECT_TRUE(d.IsFileDir(s));
    EXPECT_FALSE(d.IsFile(s));
    // A link is reported as a link and also as the kind of thing it points to, so both tests are
    // true for a link to a file.
    EXPECT_TRUE(d.IsFileLink(l));
    EXPECT_TRUE(d.IsFile(l));
    EXPECT_EQ(d.FileSize(l), 7u);  // the target's size
    // ".", ".." and sub; the link to a file is not counted.
    EXPECT_EQ(d.NbSubdirs(), 3u);
    // One past the last entry yields null instead of a name.
    EXPECT_EQ(d.FileName(d.NbFiles()), nullptr);
}

TEST_F(DirTest, DanglingLinkIsLoggedAndLeftOut) {
    Put("f", 1);
    ASSERT_EQ(symlink("nowhere", P("dead").c_str()), 0);
    // The log goes to a second temporary directory, since log.txt beside the entries would be
    // listed and spoil the count of three.
    zoktest::TempDir logDir;
    std::string log = logDir / "log.txt";
    ASSERT_TRUE(ZOK::SetLogTarget(2, log.c_str()));
    ZOKDir d(tmp.Path().c_str());
    // The log is closed before it is read back, so that the message has reached the file.
    ZOK::CloseLog();
    EXPECT_EQ(d.NbFiles(), 3u);
    EXPECT_EQ(Find(d, "dead"), -1);
    std::vector<unsigned char> text = zoktest::ReadAll(log);
    EXPECT_NE(std::string(text.begin(), text.end()).find("ZOKDir::GetContent: stat=-1 on dead\n"), std::string::npos);
}

TEST_F(DirTest, OpenFilesAndCopies) {
    ASSERT_TRUE(zoktest::WriteAll(P("data.bin"), std::string("hello")));
    ZOKDir d(tmp.Path().c_str());
    ZOKResFile* f = d.OpenFile("data.bin");
    ASSERT_NE(f, nullptr);
    // Zero-filled, so the five bytes read form a terminated string. Asking for eight returns the
    // five there are.
    char buf[8] = {0};
    EXPECT_EQ(f->Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "hello");
    // OpenFile hands over a new stream that the caller deletes.
    delete f;
    EXPECT_EQ(d.OpenFile("missing"), nullptr);
    EXPECT_EQ(d.OpenFile(static_cast<const char*>(nullptr)), nullptr);
    // An absolute path is accepted too and is not joined to the directory shown.
    f = d.OpenFile(P("data.bin").c_str());
    EXPECT_NE(f, nullptr);
    delete f;
    int i = Find(d, "data.bin");
    ASSERT_GE(i, 0);
    // The iterator carries an entry number, the same number Find returns. One equal to NbFiles()
    // gives null, as a missing name does.
    f = d.OpenFile(ZOKFileProvider::iterator((unsigned)i));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Read8(), 'h');
    delete f;
    EXPECT_EQ(d.OpenFile(ZOKFileProvider::iterator(d.NbFiles())), nullptr);

    EXPECT_TRUE(d.CopyFile("data.bin", "copy.bin"));
    std::vector<unsigned char> c = zoktest::ReadAll(P("copy.bin"));
    EXPECT_EQ(std::string(c.begin(), c.end()), "hello");
    EXPECT_FALSE(d.CopyFile("missing", "copy2.bin"));
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(zoktest::Run("test -e " + P("copy2.bin")));
    // Onto itself, by its own name or through a link: refused, source intact.
    ASSERT_EQ(symlink("data.bin", P("alias").c_str()), 0);
    EXPECT_FALSE(d.CopyFile("data.bin", "data.bin"));
    // The names differ but both reach the same file. Opening the destination for writing would
    // empty the source before it was read, hence the check that five bytes remain.
    EXPECT_FALSE(d.CopyFile("data.bin", "alias"));
    EXPECT_EQ(zoktest::ReadAll(P("data.bin")).size(), 5u);
}

TEST_F(DirTest, LongPathsAreNeverCut) {
    // Build a path longer than 4096 bytes from many nested 200-byte names.
    std::string name(200, 'n');
    std::string rel;
    // The tree is built one level at a time relative to a descriptor, because Linux refuses a
    // single path of more than 4096 bytes. The 24 names and 23 slashes make rel 4823 characters
    // long, and "/deep.txt" brings the name to 4832.
    int fd = open(tmp.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 24; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        // The parent is closed after the child has been opened relative to it, so one descriptor
        // at most is carried to the next level.
        close(fd);
        fd = sub;
        ASSERT_GE(fd, 0);
        rel += (rel.empty() ? "" : "/") + name;
    }
    int w = openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "deep", 4), 4);
    close(w);
    close(fd);
    ZOKDir d(tmp.Path().c_str());
    std::string longName = rel + "/deep.txt";
    ASSERT_GT(d.Name() ? strlen(d.Name()) + longName.size() : 0, 4096u);
    // The system may refuse such a path; a cut one must never open some other file.
    ZOKResFile* f = d.OpenFile(longName.c_str());
    // A null result is accepted. A stream, if there is one, must start with the 'd' of "deep",
    // which shows that the whole path was followed.
    if (f) {
        EXPECT_EQ(f->Read8(), 'd');
        delete f;
    }
    // Open may fail on such a path, but if it succeeds the listing has to contain deep.txt, or
    // another directory was opened.
    EXPECT_FALSE(d.Open(rel.c_str()) && Find(d, "deep.txt") < 0);
}

TEST_F(DirTest, NavigationKeepsTheWorkingDirectory) {
    ASSERT_EQ(mkdir(P("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(P("a/b").c_str(), 0755), 0);
    Put("a/b/leaf", 1);
    std::string root = Real(tmp.Path());
    ZOKDir d(tmp.Path().c_str());
    // Relative names are taken from the directory shown, not from the working directory.
    ASSERT_TRUE(d.Open("a"));
    EXPECT_EQ(std::string(d.Name()), root + "/a");
    ASSERT_TRUE(d.Open("b"));
    EXPECT_EQ(std::string(d.Name()), root + "/a/b");
    EXPECT_GE(Find(d, "leaf"), 0);
    // The new path is resolved, so Name() shows the root of the tree and not "/a/b/../..".
    ASSERT_TRUE(d.Open("../.."));
    EXPECT_EQ(std::string(d.Name()), root);
    // A failed open keeps the old path and entries.
    unsigned n = d.NbFiles();
    EXPECT_FALSE(d.Open("nothing"));
    // leaf exists but is a file, so it is refused like a missing name.
    EXPECT_FALSE(d.Open("a/b/leaf"));
    EXPECT_FALSE(d.Open(""));
    EXPECT_FALSE(d.Open(nullptr));
    EXPECT_EQ(std::string(d.Name()), root);
    EXPECT_EQ(d.NbFiles(), n);
    EXPECT_TRUE(d.Open("."));
    EXPECT_EQ(std::string(d.Name()), root);
    ASSERT_TRUE(d.Open((root + "/a/b").c_str()));
    d.GoUp();
    EXPECT_EQ(std::string(d.Name()), root + "/a");
    ASSERT_TRUE(d.GoRoot());
    EXPECT_STREQ(d.Name(), "/");
    // The parent of "/" is "/" itself, so going up there changes nothing.
    d.GoUp();
    EXPECT_STREQ(d.Name(), "/");
    ASSERT_TRUE(d.Open("tmp"));
    EXPECT_STREQ(d.Name(), "/tmp");
    d.GoUp();
    EXPECT_STREQ(d.Name(), "/");
    EXPECT_GE(Find(d, "tmp"), 0);
}

TEST_F(DirTest, WorkingDirectoryListing) {
    // A descriptor is kept instead of a path, so fchdir can return to the starting directory
    // before TearDown compares it.
    int home = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(home, 0);
    ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
    Put("here", 1);
    {
        ZOKDir d;
        EXPECT_EQ(std::string(d.Name()), Real(tmp.Path()));
        EXPECT_GE(Find(d, "here"), 0);
        // When the given directory cannot be opened, the constructor falls back to the working
        // directory.
        ZOKDir e("no/such/dir");
        EXPECT_EQ(std::string(e.Name()), Real(tmp.Path()));
    }
    // A removed working directory cannot be read back: GoCWD fails, absolute opens still work.
    ASSERT_EQ(mkdir(P("gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir(P("gone").c_str()), 0);
    ASSERT_EQ(rmdir(P("gone").c_str()), 0);
    {
        ZOKDir d;
        // With no working directory to read back there is neither a path nor a list, and relative
        // names have nothing to start from until an absolute Open succeeds.
        EXPECT_EQ(d.Name(), nullptr);
        EXPECT_EQ(d.NbFiles(), 0u);
        EXPECT_FALSE(d.Open("relative"));
        EXPECT_EQ(d.OpenFile("here"), nullptr);
        ASSERT_TRUE(d.Open(tmp.Path().c_str()));
        EXPECT_GE(Find(d, "here"), 0);
        ZOKResFile* f = d.OpenFile("here");
        EXPECT_NE(f, nullptr);
        delete f;
        struct stat st;
        ASSERT_EQ(stat(".", &st), 0);
        // A removed directory has no links left, so a count of 0 proves that the absolute Open did
        // not move the process elsewhere.
        EXPECT_EQ(st.st_nlink, 0u);  // still in the removed directory
    }
    ASSERT_EQ(fchdir(home), 0);
    close(home);
}

// A directory that can be read but no longer entered: Update keeps the old list, as a failed Open does.
TEST_F(DirTest, DirectoryThatCannotBeEnteredKeepsItsList) {
    std::string sub = P("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    Put("sub/a", 1);
    Put("sub/b", 1);
    // Lets the child's user pass through the temporary directory to reach sub.
    ASSERT_EQ(chmod(tmp.Path().c_str(), 0755), 0);
    ASSERT_EQ(chown(sub.c_str(), 65534, 65534), 0);
    // The user id is given up in a child process, since the test process could not take it back.
    // The child reports through its exit code: 2 cannot set up, 3 wrong first list, 4 list lost by
    // Update, 5 Open succeeded. It leaves with _exit, so no destructor removes the tree the parent
    // still uses.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root passes every permission check: run as nobody.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        ZOK::SetLogLevel(0);
        ZOKDir d(sub.c_str());
        if (d.NbFiles() != 4) _exit(3);
        // Mode 0644 keeps the read bit but drops the search bit. The names can still be listed,
        // but stat on each of them fails.
        if (chmod(sub.c_str(), 0644) != 0) _exit(2);
        d.Update();
        if (d.NbFiles() != 4 || Find(d, "a") < 0) _exit(4);
        ZOKDir e(tmp.Path().c_str());
        if (e.Open("sub")) _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop the user id here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DirTest, SortModeAppliedOnReread) {
    Put("z", 1);
    Put("y", 2);
    ZOKDir d(tmp.Path().c_str());
    // SetSortMode is followed by Update, which rereads the directory and applies the stored mode.
    // Reversed by name, z and y come before ".." and ".".
    d.SetSortMode(1 | 16);
    d.Update();
    EXPECT_STREQ(d.FileName(d.GetItem(0)->index), "z");
    EXPECT_STREQ(d.FileName(d.GetItem(1)->index), "y");
    // Level 0 keeps the output of PrintInfo off the test log; 100 puts the default level back.
    ZOK::SetLogLevel(0);
    d.PrintInfo();
    ZOK::SetLogLevel(100);
}

// A provider over plain numbers, to check the sort against std::sort and its stack use on ordered input.
class Numbers : public ZOKFileProvider {
  public:
    // The sort writes the inherited index while v stays in its slot. items[k].index is therefore
    // the number of the item at sorted position k and has nothing to do with items[k].v.
    struct Item : ZOKSortableItem {
        unsigned v;
    };
    std::vector<Item> items;
    explicit Numbers(const std::vector<unsigned>& vals) : items(vals.size()) {
        // Just the values are filled in; the index fields are left to Sort, which has to run
        // before Order.
        for (size_t i = 0; i < vals.size(); ++i)
            items[i].v = vals[i];
    }
    std::vector<unsigned> Order() const {
        std::vector<unsigned> out;
        for (size_t k = 0; k < items.size(); ++k)
            out.push_back(items[items[k].index].v);
        return out;
    }
    bool Open(const char*) override { return false; }
    const char* Name() const override { return nullptr; }
    unsigned NbFiles() const override { return (unsigned)items.size(); }
    ZOKResFile* OpenFile(const char*) const override { return nullptr; }
    ZOKResFile* OpenFile(const iterator&) const override { return nullptr; }
    bool CopyFile(const char*, const char*) const override { return false; }
    void PrintInfo() const override {}
    const char* FileName(unsigned) const override { return nullptr; }
    unsigned FileSize(unsigned i) const override { return items[i].v; }
    unsigned FileDate(unsigned) const override { return 0; }
    bool FileAccess(unsigned, unsigned) const override { return false; }
    bool IsFileHidden(unsigned) const override { return false; }
    bool IsFile(unsigned) const override { return true; }
    bool IsFileLink(unsigned) const override { return false; }
    bool IsFileDir(unsigned) const override { return false; }
    // Compares instead of subtracting, as a difference of unsigned values can wrap. The reverse
    // flag is applied here by negating the result, so equal values stay equal in both directions.
    int CompareFunc(const ZOKSortableItem* a, const ZOKSortableItem* b) const override {
        unsigned x = static_cast<const Item*>(a)->v, y = static_cast<const Item*>(b)->v;
        int r = x < y ? -1 : x > y;
        return SortReversed() ? -r : r;
    }
    // The cast is needed because GetItem is const while the sort stores indexes through the
    // pointer it returns.
    ZOKSortableItem* GetItem(unsigned i) const override { return const_cast<Item*>(&items[i]); }
};

TEST(ProviderSort, MatchesAReferenceSort) {
    std::mt19937 rng(7);
    for (unsigned n : {0u, 1u, 2u, 3u, 10u, 257u, 1000u}) {
        std::vector<unsigned> vals(n);
        // Drawing n values from n / 2 + 1 possible ones forces duplicates from n = 3 on; for n =
        // 10 the values lie in 0 to 5.
        for (unsigned& v : vals)
            v = rng() % (n / 2 + 1);
        Numbers p(vals);
        p.Sort(ZOKFileProvider::SORT_SIZE);
        std::vector<unsigned> want = vals;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(p.Order(), want) << n;
        p.Sort(ZOKFileProvider::SORT_SIZE | ZOKFileProvider::SORT_REVERSE);
        std::reverse(want.begin(), want.end());
        EXPECT_EQ(p.Order(), want) << n;
        // Order() could look right with an index used twice for equal values. The sorted indexes
        // must be exactly 0 to n - 1, so none is lost or repeated.
        std::vector<unsigned> perm;
        for (size_t k = 0; k < p.items.size(); ++k)
            perm.push_back(p.items[k].index);
        std::sort(perm.begin(), perm.end());
        for (unsigned k = 0; k < n; ++k)
            EXPECT_EQ(perm[k], k);
    }
}

// Thread entry point: the sort runs on the stack of the new thread, whose size the test chooses.
void* SortOrdered(void* arg) {
    Numbers* p = static_cast<Numbers*>(arg);
    p->Sort(ZOKFileProvider::SORT_SIZE);
    return nullptr;
}

// Input already in order (an archive stored by name) makes every partition one-sided; the recursion must stay
// shallow enough to run on a small stack.
TEST(ProviderSort, OrderedInputRunsOnASmallStack) {
    // Pairs of equal values keep the quicksort itself in play; distinct values take the n log n path.
    for (int variant = 0; variant < 4; ++variant) {
        // Bit 0 chooses the direction and bit 1 the pairs, so variants 0 to 3 cover the four
        // combinations.
        bool descending = variant & 1, pairs = variant & 2;
        std::vector<unsigned> vals(12000);
        for (unsigned i = 0; i < vals.size(); ++i) {
            // In pairs i = 0, 1, 2, 3 gives 0, 0, 1, 1. Descending values are taken from 100000,
            // well above the largest v of 11999, so the subtraction cannot wrap.
            unsigned v = pairs ? i / 2 : i;
            vals[i] = descending ? 100000 - v : v;
        }
        Numbers p(vals);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // 128 KiB for 12000 values is under 11 bytes per value, so recursion one level deep per
        // element would overrun the stack.
        pthread_attr_setstacksize(&attr, 128 * 1024);
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, &attr, SortOrdered, &p), 0);
        // Joined before p is read, since the thread works on the same object.
        pthread_join(t, nullptr);
        pthread_attr_destroy(&attr);
        std::vector<unsigned> want = vals;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(p.Order(), want);
    }
}

// The sort as defined: quicksort with the last element as pivot, over the index permutation.
void ReferenceQuickSort(const std::vector<unsigned>& v, std::vector<unsigned>& idx, long lo, long hi) {
    if (hi <= lo) return;
    unsigned pivot = v[idx[hi]];
    long i = lo, j = hi;
    for (;;) {
        --j;
        while (i < hi && v[idx[i]] < pivot)
            ++i;
        // The bound of 1 keeps j from going below 0. When lo is above 0, j stops at lo - 1 at the
        // latest, where an earlier pivot no larger than this one stands, and i >= j then ends the
        // loop.
        while (j >= 1 && v[idx[j]] > pivot)
            --j;
        if (i >= j) break;
        std::swap(idx[i], idx[j]);
        ++i;
    }
    // i now rests on the first value not below the pivot, so this swap puts the pivot in its final
    // place and neither recursive call includes it.
    std::swap(idx[i], idx[hi]);
    ReferenceQuickSort(v, idx, lo, i - 1);
    ReferenceQuickSort(v, idx, i + 1, hi);
}

// Equal entries must end up in the quicksort's order whichever way the sort is done.
TEST(ProviderSort, PermutationIsTheQuicksorts) {
    std::mt19937 rng(11);
    // A range of 3 makes nearly every value a duplicate, while 100000 leaves few or none, so both
    // ways of sorting are exercised.
    for (unsigned range : {3u, 50u, 100000u}) {
        for (unsigned n : {2u, 17u, 600u}) {
            std::vector<unsigned> vals(n);
            for (unsigned& v : vals)
                v = rng() % range;
            std::vector<unsigned> want(n);
            for (unsigned i = 0; i < n; ++i)
                want[i] = i;
            ReferenceQuickSort(vals, want, 0, (long)n - 1);
            Numbers p(vals);
            p.Sort(ZOKFileProvider::SORT_SIZE);
            std::vector<unsigned> got;
            for (unsigned k = 0; k < n; ++k)
                got.push_back(p.items[k].index);
            // Indexes are compared, not values: an order that differs just among equal entries
            // would still fail.
            EXPECT_EQ(got, want) << "range " << range << " n " << n;
        }
    }
}

}  // namespace
