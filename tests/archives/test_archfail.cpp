// Editing either completes or leaves the archive file exactly as it was, with
// the in-memory directory still matching it: forced full disks (a file-size
// limit), short and failing sources, temporaries that cannot be created,
// renames that cannot happen, and sizes that do not fit 32-bit offsets.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "archtest.h"

using namespace archtest;
using zoktest::ReadAll;
using zoktest::TempDir;

namespace {

struct Snapshot {
    std::vector<Entry> entries;
    bool operator==(const Snapshot& o) const {
        if (entries.size() != o.entries.size()) return false;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry &a = entries[i], &b = o.entries[i];
            if (a.name != b.name || a.size != b.size || a.start != b.start || a.date != b.date) return false;
        }
        return true;
    }
};

Snapshot Memory(const ZOKArchive& a) {
    Snapshot s;
    for (unsigned i = 0; i < a.NbFiles(); ++i) {
        const ArchiveEntry* e = static_cast<const ArchiveEntry*>(a.GetItem(i));
        s.entries.push_back({e->name, e->size, e->start, e->date});
    }
    return s;
}

std::unique_ptr<ZOKArchive> Make(int format) {
    if (format == ZOKArchive::ARCH_PAK) return std::unique_ptr<ZOKArchive>(new ZOKArchPAK());
    return std::unique_ptr<ZOKArchive>(new ZOKArchZOK());
}

// Stands for a full disk: writes past limit bytes fail with EFBIG instead of killing the process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit r = old;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }

  private:
    struct rlimit old;
    void (*oldHandler)(int);
};

bool NoTemporaryIn(const std::string& dir) {
    return !zoktest::Run("ls -a '" + dir + "' | grep -q ZOKARCH");
}

class ArchFail : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        arc = t / (GetParam() == ZOKArchive::ARCH_PAK ? "data.pak" : "data.zok");
        a = Make(GetParam());
        ASSERT_TRUE(a->Create(arc.c_str()));
        for (unsigned i = 0; i < 3; ++i) {
            std::string s = t / ("member" + std::to_string(i));
            WriteFile(s, Content(3000 * (i + 1), i));
            ASSERT_EQ((int)i, a->AddFile(s.c_str(), nullptr));
        }
        big = t / "big";
        WriteFile(big, Content(200000, 9));
        Remember();
    }
    void Remember() {
        bytes = ReadAll(arc);
        memory = Memory(*a);
    }
    // The file is byte for byte as before, and the object agrees with it.
    void ExpectUntouched(const char* what) {
        EXPECT_EQ(bytes, ReadAll(arc)) << what;
        EXPECT_TRUE(memory == Memory(*a)) << what;
        EXPECT_TRUE(SameAsFile(*a)) << what;
        EXPECT_TRUE(NoTemporaryIn(t.Path())) << what;
        for (unsigned i = 0; i < a->NbFiles(); ++i)
            EXPECT_EQ(Content(3000 * (i + 1), i), ReadMember(*a, i)) << what;
    }

    TempDir t;
    std::string arc, big;
    std::unique_ptr<ZOKArchive> a;
    Bytes bytes;
    Snapshot memory;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Formats, ArchFail, ::testing::Values(ZOKArchive::ARCH_ZOK, ZOKArchive::ARCH_PAK));

TEST_P(ArchFail, FullDiskDuringAddFileRestoresTheArchive) {
    {
        FileSizeLimit limit(bytes.size() + 5000);
        EXPECT_EQ(-1, a->AddFile(big.c_str(), nullptr));
    }
    ExpectUntouched("add");
    // Nothing was left half-done: the next add works.
    ASSERT_EQ(3, a->AddFile(big.c_str(), nullptr));
    EXPECT_EQ(Content(200000, 9), ReadMember(*a, 3));
    EXPECT_TRUE(SameAsFile(*a));
}

TEST_P(ArchFail, FullDiskDuringARebuildLeavesTheArchive) {
    {
        FileSizeLimit limit(4000);
        EXPECT_FALSE(a->RemoveFile(0));
        ExpectUntouched("remove, copying");
        EXPECT_FALSE(a->UpdateFile(1, big.c_str()));
        ExpectUntouched("update, copying");
    }
    {
        // Room for the remaining data (12 + 6000 + 9000 bytes) but not for the directory behind it.
        FileSizeLimit limit(12 + 15000 + 10);
        EXPECT_FALSE(a->RemoveFile(0));
        ExpectUntouched("remove, directory");
    }
    EXPECT_TRUE(a->RemoveFile(0));
    EXPECT_TRUE(SameAsFile(*a));
}

TEST_P(ArchFail, FullDiskDuringRenameKeepsTheOldName) {
    // A PAK whose directory lies before the data must move it behind the data to rename.
    std::vector<PakMember> m = {{"one", Content(100, 1)}, {"two", Content(200, 2)}};
    if (GetParam() == ZOKArchive::ARCH_PAK) {
        WriteFile(arc, WritePak(m, {0, 1}, true));
    } else {
        WriteFile(arc, WriteZoka(m, 77));
    }
    ASSERT_TRUE(a->Open(arc.c_str()));
    Bytes before = ReadAll(arc);
    Snapshot mem = Memory(*a);
    {
        // The PAK's directory cannot grow the file; the native one is cut off halfway through.
        FileSizeLimit limit(GetParam() == ZOKArchive::ARCH_PAK ? before.size() : before.size() - 10);
        EXPECT_FALSE(a->RenameFile(1, "three"));
    }
    EXPECT_EQ(before, ReadAll(arc));
    EXPECT_TRUE(mem == Memory(*a));
    EXPECT_STREQ("two", a->FileName(1));
    EXPECT_TRUE(a->RenameFile(1, "three"));
    EXPECT_STREQ("three", a->FileName(1));
    EXPECT_EQ(Content(200, 2), ReadMember(*a, 1));
    EXPECT_TRUE(SameAsFile(*a));
}

namespace {

// A regular file whose status promises more bytes than reading delivers.
std::string ShortSource() {
    const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
                                "/sys/kernel/profiling", "/sys/devices/system/cpu/online"};
    for (const char* c : candidates) {
        struct stat st;
        if (stat(c, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 100) continue;
        Bytes b = ReadAll(c);
        if (b.size() < (size_t)st.st_size) return c;
    }
    return "";
}

}  // namespace

TEST_P(ArchFail, ShortOrFailingSourcesChangeNothing) {
    std::string shortSrc = ShortSource();
    if (!shortSrc.empty()) {
        EXPECT_EQ(-1, a->AddFile(shortSrc.c_str(), "short"));
        ExpectUntouched("add short");
        EXPECT_FALSE(a->UpdateFile(1, shortSrc.c_str()));
        ExpectUntouched("update short");
    }
    // A directory: its status has a size, but reading it fails.
    std::string dir = t / "adir";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    EXPECT_EQ(-1, a->AddFile(dir.c_str(), "dir"));
    ExpectUntouched("add directory");
    EXPECT_FALSE(a->UpdateFile(0, dir.c_str()));
    ExpectUntouched("update directory");
    EXPECT_EQ(-1, a->AddFile(arc.c_str(), "itself"));
    ExpectUntouched("add itself");
    if (shortSrc.empty()) GTEST_SKIP() << "no file here reads shorter than its status says";
}

TEST_P(ArchFail, SourcesOf4GiBOrPastThirtyTwoBitOffsetsAreRefused) {
    std::string huge = t / "huge";
    WriteFile(huge, Bytes());
    ASSERT_EQ(0, truncate(huge.c_str(), (off_t)0x100000000ll));  // sparse
    EXPECT_EQ(-1, a->AddFile(huge.c_str(), nullptr));
    EXPECT_FALSE(a->UpdateFile(0, huge.c_str()));
    ExpectUntouched("4 GiB");
    // Just below 4 GiB, but the members before it push the offsets past 32 bits.
    ASSERT_EQ(0, truncate(huge.c_str(), (off_t)0xFFFFFFF0ll));
    EXPECT_EQ(-1, a->AddFile(huge.c_str(), nullptr));
    EXPECT_FALSE(a->UpdateFile(1, huge.c_str()));
    ExpectUntouched("past 32 bits");
}

TEST_P(ArchFail, PlantedTemporariesAreNeverTouched) {
    // The old fixed name, as a file and as a link to a victim, beside the archive and in the working directory.
    std::string victim = t / "victim";
    WriteFile(victim, Content(10, 10));
    WriteFile(t / "ZOKARCH.TMP", Content(11, 11));
    ASSERT_EQ(0, symlink(victim.c_str(), (t / "ZOKARCH.TMP.link").c_str()));
    TempDir work;
    WriteFile(work / "ZOKARCH.TMP", Content(12, 12));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(work.Path().c_str()));
    bool removed = a->RemoveFile(0);
    std::string s = t / "member9";
    WriteFile(s, Content(50, 50));
    bool updated = a->UpdateFile(0, s.c_str());
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_TRUE(removed);
    EXPECT_TRUE(updated);
    EXPECT_EQ(Content(10, 10), ReadAll(victim));
    EXPECT_EQ(Content(11, 11), ReadAll(t / "ZOKARCH.TMP"));
    EXPECT_EQ(Content(12, 12), ReadAll(work / "ZOKARCH.TMP"));
    EXPECT_TRUE(SameAsFile(*a));
    EXPECT_EQ(Content(50, 50), ReadMember(*a, 0));
    EXPECT_EQ(Content(9000, 2), ReadMember(*a, 1));
}

TEST_P(ArchFail, RebuildKeepsPermissionsAndOwner) {
    ASSERT_EQ(0, chmod(arc.c_str(), 0640));
    ASSERT_EQ(0, chown(arc.c_str(), 4321, 4322));
    ASSERT_TRUE(a->RemoveFile(1));
    struct stat st;
    ASSERT_EQ(0, stat(arc.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    if (geteuid() == 0) {
        EXPECT_EQ(4321u, st.st_uid);
        EXPECT_EQ(4322u, st.st_gid);
    }
    EXPECT_TRUE(SameAsFile(*a));
}

namespace {

// Runs fn in a child under an unprivileged user id; its exit status is fn's result.
int AsNobody(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST_P(ArchFail, ATemporaryThatCannotBeCreatedChangesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    // The archive's directory is readable but not writable for the child.
    ASSERT_EQ(0, chmod(t.Path().c_str(), 0755));
    ASSERT_EQ(0, chmod(arc.c_str(), 0666));
    ASSERT_EQ(0, chmod(big.c_str(), 0644));
    Remember();
    int r = AsNobody([&] {
        Snapshot before = Memory(*a);
        int bad = 0;
        if (a->RemoveFile(0)) bad |= 1;
        if (a->UpdateFile(0, big.c_str())) bad |= 2;
        if (!(before == Memory(*a))) bad |= 4;
        return bad;
    });
    EXPECT_EQ(0, r);
    ExpectUntouched("no temporary");
}

TEST_P(ArchFail, ARenameThatCannotHappenRemovesTheTemporary) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    // In a sticky directory the child may create its temporary but not replace root's archive.
    ASSERT_EQ(0, chmod(t.Path().c_str(), 01777));
    ASSERT_EQ(0, chmod(big.c_str(), 0644));
    Remember();
    int r = AsNobody([&] {
        Snapshot before = Memory(*a);
        int bad = 0;
        if (a->RemoveFile(2)) bad |= 1;
        if (a->UpdateFile(1, big.c_str())) bad |= 2;
        if (!(before == Memory(*a))) bad |= 4;
        return bad;
    });
    EXPECT_EQ(0, r);
    ExpectUntouched("rename refused");
}
