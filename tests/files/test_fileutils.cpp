/*
 * Exercises the ZOKFileUtils functions on real files in a temporary directory: tests on names,
 * rename, copy, listing, the working directory and the lookup of program, home and CD-ROM
 * directories. The fixture supplies the directory and turns bare names into paths inside it.
 * Listing cases go through one helper, which checks how the returned array is handed over and
 * freed. Answers that depend on HOME or on /etc are worked out in child processes, so the changed
 * environment or mounts stay out of the test process, and the child's exit code carries the
 * verdict back.
 */
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKFileUtils.h"
#include "ZOKMemFile.h"
#include "ZOKText.h"
#include "cwdguard.h"
#include "testutil.h"

namespace {

using namespace ZOKFileUtils;

struct FileUtils : zoktest::CwdGuard {
    zoktest::TempDir dir;
    std::string P(const std::string& n) const { return dir / n; }
    // The ASSERT here returns from Put alone: a failed write marks the test as failed, but the
    // caller goes on.
    void Put(const std::string& n, const std::string& text) { ASSERT_TRUE(zoktest::WriteAll(P(n), text)); }
};

// Copies the names out before freeing the array, so the result outlives it.
std::vector<std::string> List(const std::string& d, const char* pattern, unsigned flags) {
    // A null start value would hide a function that leaves the pointer alone when nothing matches;
    // this odd non-null one shows that GetFileList itself sets it to null.
    char** list = reinterpret_cast<char**>(1);
    unsigned n = GetFileList(list, d.c_str(), pattern, flags);
    std::vector<std::string> out;
    for (unsigned i = 0; i < n; ++i)
        out.push_back(list[i]);
    if (n == 0) {
        EXPECT_EQ(list, nullptr);
    }
    // The array goes back with the count it came with, and the pointer must be null afterwards,
    // also for an empty list.
    FreeFileList(list, n);
    EXPECT_EQ(list, nullptr);
    // Directories have no fixed order, so lists are compared sorted. The order is by byte value:
    // "B.TXT" comes before "a.txt".
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FileUtils, TestsOnNames) {
    Put("a.txt", "12345");
    ASSERT_EQ(mkdir(P("sub").c_str(), 0755), 0);
    // Relative link targets are resolved from the directory that holds the link, so these work
    // whatever the working directory is.
    ASSERT_EQ(symlink("a.txt", P("link").c_str()), 0);
    ASSERT_EQ(symlink("sub", P("dlink").c_str()), 0);
    EXPECT_TRUE(FileExist(P("a.txt").c_str()));
    EXPECT_TRUE(FileExist(P("sub").c_str()));
    EXPECT_FALSE(FileExist(P("none").c_str()));
    EXPECT_FALSE(FileExist(nullptr));
    EXPECT_FALSE(FileExist(""));
    EXPECT_TRUE(IsDir(P("sub").c_str()));
    EXPECT_TRUE(IsDir(P("dlink").c_str()));
    EXPECT_FALSE(IsDir(P("a.txt").c_str()));
    EXPECT_FALSE(IsDir(nullptr));
    EXPECT_TRUE(IsHidden(".x"));
    EXPECT_FALSE(IsHidden("x."));
    EXPECT_FALSE(IsHidden(nullptr));
    EXPECT_FALSE(IsHidden(""));
    EXPECT_EQ(FileSize(P("a.txt").c_str()), 5u);
    EXPECT_EQ(FileSize(P("link").c_str()), 5u);
    // The error value is the largest unsigned number because 0 is a valid size, that of an empty
    // file.
    EXPECT_EQ(FileSize(P("none").c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(FileSize(nullptr), 0xFFFFFFFFu);
    // Removal takes the link and not its target: the second call finds no such name, while a.txt
    // is still there.
    EXPECT_TRUE(FileRemove(P("link").c_str()));
    EXPECT_FALSE(FileRemove(P("link").c_str()));
    EXPECT_TRUE(FileExist(P("a.txt").c_str()));
}

TEST_F(FileUtils, RenameRespectsOverwrite) {
    Put("a", "AAA");
    Put("b", "BB");
    // The lengths 3 and 2 tell which content sits under which name. A refused rename must leave
    // both as they were.
    EXPECT_FALSE(FileRename(P("a").c_str(), P("b").c_str(), false));
    EXPECT_EQ(zoktest::ReadAll(P("a")).size(), 3u);
    EXPECT_EQ(zoktest::ReadAll(P("b")).size(), 2u);
    EXPECT_TRUE(FileRename(P("a").c_str(), P("b").c_str(), true));
    EXPECT_FALSE(FileExist(P("a").c_str()));
    EXPECT_EQ(zoktest::ReadAll(P("b")).size(), 3u);
    // With overwriting off, a rename still works as long as the new name is free.
    EXPECT_TRUE(FileRename(P("b").c_str(), P("c").c_str(), false));
    EXPECT_FALSE(FileRename(P("missing").c_str(), P("d").c_str(), true));
}

TEST_F(FileUtils, CopyFiles) {
    EXPECT_FALSE(FileCopy(P("missing").c_str(), P("t").c_str(), true));
    // A missing source has to be noticed before the target is opened, or an empty t would be left
    // behind.
    EXPECT_FALSE(FileExist(P("t").c_str()));
    Put("empty", "");
    EXPECT_TRUE(FileCopy(P("empty").c_str(), P("t").c_str(), false));
    EXPECT_EQ(FileSize(P("t").c_str()), 0u);
    // The size is odd, so no even block size divides it and the last piece is a short one.
    // Multiplying by 31 runs through all 256 byte values, zero and line ends included, so the copy
    // has to be binary.
    std::string big(10007, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 31);
    Put("big", big);
    EXPECT_FALSE(FileCopy(P("big").c_str(), P("t").c_str(), false));
    // Still the empty copy from before: the refusal came before the target was touched.
    EXPECT_EQ(FileSize(P("t").c_str()), 0u);
    EXPECT_TRUE(FileCopy(P("big").c_str(), P("t").c_str(), true));
    std::vector<unsigned char> got = zoktest::ReadAll(P("t"));
    EXPECT_EQ(std::string(got.begin(), got.end()), big);
}

// Opening the target empties it: a copy onto the source itself, under any name, must be refused first.
TEST_F(FileUtils, CopyOntoItselfIsRefused) {
    // A symbolic link and a hard link lead to the same file under other names, so comparing the
    // path texts would not catch them.
    Put("src", "precious");
    ASSERT_EQ(symlink(P("src").c_str(), P("sym").c_str()), 0);
    ASSERT_EQ(link(P("src").c_str(), P("hard").c_str()), 0);
    for (const char* to : {"src", "sym", "hard"}) {
        // Overwriting is allowed here, so the refusal has to come from source and target being one
        // file, not from the target existing. The size 8 is the length of "precious".
        EXPECT_FALSE(FileCopy(P("src").c_str(), P(to).c_str(), true)) << to;
        EXPECT_EQ(FileSize(P("src").c_str()), 8u) << to;
    }
}

TEST(CopyData, CountsWhatWasWritten) {
    std::vector<unsigned char> src(9000), dst(9000, 0), small(100, 0);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = (unsigned char)i;
    {
        ZOKMemFile a(9000, ZOKResFile::READ, src.data(), false, nullptr);
        ZOKMemFile b(9000, ZOKResFile::WRITE, dst.data(), false, nullptr);
        EXPECT_EQ(CopyData(&a, &b, 9000), 9000u);
        EXPECT_EQ(src, dst);
    }
    {
        ZOKMemFile a(9000, ZOKResFile::READ, src.data(), false, nullptr);
        // The target takes 100 of the 9000 bytes. The result is what was written, not what was
        // read or asked for.
        ZOKMemFile b(100, ZOKResFile::WRITE, small.data(), false, nullptr);
        EXPECT_EQ(CopyData(&a, &b, 9000), 100u);
    }
    {
        ZOKMemFile a(50, ZOKResFile::READ, src.data(), false, nullptr);
        ZOKMemFile b(9000, ZOKResFile::WRITE, dst.data(), false, nullptr);
        // A count far beyond the source copies up to its end. That leaves a with nothing to give,
        // hence 0 from the next call.
        EXPECT_EQ(CopyData(&a, &b, 0xFFFFFFFFu), 50u);
        EXPECT_EQ(CopyData(&a, &b, 10), 0u);
        EXPECT_EQ(CopyData(nullptr, &b, 10), 0u);
        EXPECT_EQ(CopyData(&a, &b, 0), 0u);
    }
}

TEST_F(FileUtils, ListingWithPatternsAndFlags) {
    Put("a.txt", "a");
    Put("B.TXT", "b");
    Put(".hidden", "h");
    ASSERT_EQ(mkdir(P("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.txt", P("ln.txt").c_str()), 0);
    // This link points to nothing. It is missing from each expected list whose pattern fits its
    // name, even where no flag excludes links.
    ASSERT_EQ(symlink("nowhere", P("dead.txt").c_str()), 0);
    typedef std::vector<std::string> V;
    // A star does not match a leading dot: .hidden is absent from the first list, though FL_NODOTS
    // takes away just "." and "..", as the third case shows. FL_NOHIDDEN drops all three. A link
    // to a file is listed like a file unless FL_NOLINKS is set, and FL_NOCASE makes *.TXT match
    // both spellings.
    struct Case {
        const char* pattern;
        unsigned flags;
        V want;
    } cases[] = {
        {"*", FL_NODOTS, V{"B.TXT", "a.txt", "ln.txt", "sub"}},
        {".*", 0, V{".", "..", ".hidden"}},
        {".*", FL_NODOTS, V{".hidden"}},
        {".*", FL_NOHIDDEN, V{}},
        {"*.txt", FL_NODIRS, V{"a.txt", "ln.txt"}},
        {"*.TXT", FL_NOCASE, V{"B.TXT", "a.txt", "ln.txt"}},
        {"*.txt", FL_NOLINKS, V{"a.txt"}},
        {"*", FL_NOFILES, V{"sub"}},
        {"*", FL_NOFILES | FL_NODIRS, V{}},
        {"s?b", 0, V{"sub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(List(dir.Path(), c.pattern, c.flags), c.want) << c.pattern << " " << c.flags;
    char** list = nullptr;
    EXPECT_EQ(GetFileList(list, P("none").c_str(), "*", 0), 0u);
    EXPECT_EQ(list, nullptr);
    // A regular file in place of the directory, a null directory and an empty pattern give an
    // empty list, just as a missing directory does.
    EXPECT_EQ(GetFileList(list, P("a.txt").c_str(), "*", 0), 0u);
    EXPECT_EQ(GetFileList(list, nullptr, "*", 0), 0u);
    EXPECT_EQ(GetFileList(list, dir.Path().c_str(), "", 0), 0u);
}

TEST_F(FileUtils, ListingGrowsBeyondItsFirstArray) {
    for (int i = 0; i < 100; ++i)
        Put("f" + std::to_string(i), "");
    // The pattern f* keeps "." and ".." out, so the count is exactly the 100 files f0 to f99.
    EXPECT_EQ(List(dir.Path(), "f*", 0).size(), 100u);
}

// A working directory that was removed cannot be read back: listings must not depend on it.
TEST_F(FileUtils, ListingWorksFromARemovedWorkingDirectory) {
    Put("a.txt", "a");
    // The way back has to be a descriptor: fchdir needs no path, and works from a directory that
    // has none any more.
    int home = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(home, 0);
    std::string gone = P("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    char buf[64];
    EXPECT_FALSE(GetCWD(buf, sizeof(buf)));
    // The two forms report failure differently: the one with a buffer returns false, the
    // allocating one an empty string that the caller still has to delete.
    char* cwd = GetCWD();
    ASSERT_NE(cwd, nullptr);
    EXPECT_STREQ(cwd, "");
    delete[] cwd;
    EXPECT_EQ(List(dir.Path(), "*.txt", 0), std::vector<std::string>{"a.txt"});
    struct stat here;
    EXPECT_EQ(stat(".", &here), 0);
    EXPECT_EQ(here.st_nlink, 0u);  // still inside the removed directory
    ASSERT_EQ(fchdir(home), 0);
    close(home);
}

TEST_F(FileUtils, WorkingDirectory) {
    char* cwd = GetCWD();
    ASSERT_NE(cwd, nullptr);
    char buf[4096];
    ASSERT_TRUE(GetCWD(buf, sizeof(buf)));
    EXPECT_STREQ(cwd, buf);
    // One byte holds just the terminator, while even "/" needs two.
    EXPECT_FALSE(GetCWD(buf, 1));
    EXPECT_FALSE(GetCWD(nullptr, 10));
    EXPECT_FALSE(SetCWD(nullptr));
    EXPECT_FALSE(SetCWD(""));
    EXPECT_FALSE(SetCWD(P("none").c_str()));
    ASSERT_TRUE(SetCWD(dir.Path().c_str()));
    char* now = GetCWD();
    // The working directory is reported with symbolic links resolved, so the temporary path must
    // be resolved too before comparing. The result of realpath comes from malloc, hence free here
    // and delete[] for GetCWD.
    char* real = realpath(dir.Path().c_str(), nullptr);
    EXPECT_STREQ(now, real);
    free(real);
    delete[] now;
    EXPECT_TRUE(SetCWD(cwd));
    delete[] cwd;
}

TEST_F(FileUtils, CreateDirectory) {
    EXPECT_TRUE(DirCreate(P("new").c_str()));
    struct stat st;
    ASSERT_EQ(stat(P("new").c_str(), &st), 0);
    // The new directory is for its owner alone. A usual umask such as 022 clears no bit of 0700,
    // so the exact comparison holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(DirCreate(P("new").c_str()));
    EXPECT_FALSE(DirCreate(nullptr));
}

TEST(FileUtilsNames, FileNameAndExtension) {
    struct N {
        const char* in;
        // The name is what follows the last slash, so a path ending in a slash gives an empty text
        // and not null.
        const char* name;
    } names[] = {{"/usr/lib/x.so", "x.so"}, {"x", "x"}, {"/usr/", ""}, {"/", ""}, {"a/b", "b"}};
    for (const N& n : names)
        EXPECT_STREQ(FileName(n.in), n.name) << n.in;
    EXPECT_EQ(FileName(nullptr), nullptr);
    struct E {
        const char* in;
        // Null means no extension, "" means a dot with nothing behind it. A name such as .profile
        // has no extension. Slashes are not looked at: "dir.d/file" gives "d/file", so a path is
        // best cut down to its name first.
        const char* ext;
    } exts[] = {{"a.tar.gz", "gz"}, {"abc.", ""},   {"abc", nullptr},         {".profile", nullptr},
                {"..", nullptr},    {".", nullptr}, {"dir.d/file", "d/file"}, {"a.b", "b"},
                {"", nullptr},      {"x..", ""},    {nullptr, nullptr}};
    for (const E& e : exts) {
        const char* got = FileExtension(e.in);
        if (!e.ext) {
            EXPECT_EQ(got, nullptr) << (e.in ? e.in : "(null)");
        } else {
            EXPECT_STREQ(got, e.ext) << e.in;
        }
    }
    const char* p = "abc.def";
    EXPECT_EQ(FileExtension(p), p + 4);  // points into the argument
    EXPECT_TRUE(IsRoot("/"));
    EXPECT_FALSE(IsRoot("//"));
    EXPECT_FALSE(IsRoot(nullptr));
    EXPECT_FALSE(IsRoot(""));
    EXPECT_TRUE(IsAbsolute("/a"));
    EXPECT_FALSE(IsAbsolute("a"));
    EXPECT_FALSE(IsAbsolute(nullptr));
    // Null counts as relative, the opposite of the IsAbsolute answer above.
    EXPECT_TRUE(IsRelative(nullptr));
    EXPECT_TRUE(IsRelative("a/b"));
    EXPECT_EQ(DrivesList(), nullptr);
    EXPECT_EQ(DriveType("/"), 0);
}

TEST(FileUtilsDirs, ExecutableDirectory) {
    char* d = GetExeDir();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(IsAbsolute(d));
    // The test program must be built under the name test_files for this to hold.
    EXPECT_TRUE(FileExist((std::string(d) + "/test_files").c_str())) << d;
    delete[] d;
}

TEST(FileUtilsDirs, HomeIsReadOnceAndAnOverLongValueCountsAsUnset) {
    // The directory is kept after the first call, so each case needs a process of its own. Here
    // GetUserAppDir still returns the first HOME after the variable has changed, so both functions
    // share the kept value.
    EXPECT_EXIT(
        {
            setenv("HOME", "/home/player", 1);
            bool first = strcmp(GetUserDocDir(), "/home/player") == 0;
            setenv("HOME", "/elsewhere", 1);
            bool cached = strcmp(GetUserAppDir(), "/home/player") == 0;
            exit(first && cached ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // 5001 characters are too many, and the result is empty rather than a path cut short.
    EXPECT_EXIT(
        {
            std::string longHome = "/" + std::string(5000, 'h');
            setenv("HOME", longHome.c_str(), 1);
            exit(GetUserDocDir()[0] == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            std::string edge = "/" + std::string(4094, 'h');  // 4095 characters still fit
            setenv("HOME", edge.c_str(), 1);
            exit(strlen(GetUserDocDir()) == 4095 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Without HOME the result is an empty text, not null, so callers may read its first character.
    EXPECT_EXIT(
        {
            unsetenv("HOME");
            exit(GetUserDocDir()[0] == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Runs GetCDROMDirs in a child that sees mtab (or no mtab when null) in place of /etc, in a mount namespace of
// its own. \returns the child's exit code: 0 when check passed, 1 when it failed, 2 when namespaces are refused.
int WithMountTable(const char* mtab, bool (*check)(ZOKText*)) {
    zoktest::TempDir etc;
    // Without a table the directory stays empty, and the child sees an /etc that has no mtab.
    if (mtab && !zoktest::WriteAll(etc / "mtab", std::string(mtab))) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        // The order matters: first a separate mount namespace, then private propagation for the
        // whole tree, and the bind over /etc last. With shared propagation the last mount could
        // show up outside the child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(etc.Path().c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0)
            _exit(2);
        ZOKText* t = ZOKFileUtils::GetCDROMDirs();
        bool ok = check(t);
        delete t;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // A failed fork, or a child killed by a signal, counts as a failed check and not as a refused
    // namespace, so a crash cannot pass for a skip.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

TEST(FileUtilsDirs, CDROMMountPoints) {
    // The mount table writes a space as \040, so "cd\0402" is the directory "cd 2". The proc and
    // ext4 lines must be left out.
    int r = WithMountTable(
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\nproc /proc proc rw 0 0\n/dev/sda1 /data ext4 rw 0 0\n"
        "/dev/sr1 /mnt/cd\\0402 iso9660 ro 0 0\n",
        [](ZOKText* t) {
            return t && t->Length() == 2 && t->GetString(0) && !strcmp(t->GetString(0), "/media/cdrom") &&
                   t->GetString(1) && !strcmp(t->GetString(1), "/mnt/cd 2");
        });
    if (r == 2) GTEST_SKIP() << "no mount namespaces here";
    EXPECT_EQ(r, 0);
    // No CD-ROM in the table and no table at all both give null instead of an empty list.
    EXPECT_EQ(WithMountTable("proc /proc proc rw 0 0\n", [](ZOKText* t) { return t == nullptr; }), 0);
    EXPECT_EQ(WithMountTable(nullptr, [](ZOKText* t) { return t == nullptr; }), 0);
}

}  // namespace
