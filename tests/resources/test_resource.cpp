// The resource base: loading and saving by name, and the safe replacement of saved files.
#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZOKFile.h"
#include "ZOKResource.h"
#include "testutil.h"

using zoktest::ReadAll;
using zoktest::TempDir;
using zoktest::WriteAll;

namespace {

/** A resource holding raw bytes; its Save can be told to fail part way. */
class Blob : public ZOKResource {
  public:
    enum Failure { NONE, RETURN_FALSE, BAD_STREAM };

    std::string data;
    Failure failure = NONE;
    unsigned savedMode = 0, savedPos = 99, loadCalls = 0;

    unsigned MemoryUsed() const override { return static_cast<unsigned>(data.size()); }

    bool Load(ZOKResFile& file, int) override {
        ++loadCalls;
        if (file.GetState() != ZOKResFile::STATE_OK) return false;
        data.clear();
        char buf[256];
        unsigned n;
        while ((n = file.Read(buf, sizeof buf)) > 0)
            data.append(buf, n);
        return !data.empty();
    }

    bool Save(ZOKResFile& file, int format) override {
        if (file.GetState() != ZOKResFile::STATE_OK) return false;
        savedMode = file.GetMode();
        savedPos = file.GetPos();
        // Half the data goes out before any failure, so a broken save would show in the target.
        unsigned half = static_cast<unsigned>(data.size() / 2);
        if (file.Write(data.data(), half) != half) return false;
        if (failure == RETURN_FALSE) return false;
        if (failure == BAD_STREAM) {
            file.Seek(-100, 0);  // the stream leaves the OK state, yet Save claims success
            return true;
        }
        unsigned rest = static_cast<unsigned>(data.size()) - half;
        return file.Write(data.data() + half, rest) == rest && format >= 0;
    }
};

std::string Text(const std::string& path) {
    std::vector<unsigned char> v = ReadAll(path);
    return std::string(v.begin(), v.end());
}

std::vector<std::string> List(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

ino_t Inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

/**
 * Runs body in a child process as an ordinary user ("nobody" when the tests run as root, so that permissions
 * apply); body returns 0 or the number of the check that failed, which becomes the result.
 */
template <class Body>
int AsOrdinaryUser(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(200);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 201;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 202;
}

unsigned Perms(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

}  // namespace

TEST(ZOKResource, LoadName) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir / "a.bin", std::string("payload")));
    Blob b;
    EXPECT_TRUE(b.LoadName((dir / "a.bin").c_str(), 0));
    EXPECT_EQ(b.data, "payload");
    EXPECT_EQ(b.MemoryUsed(), 7u);

    // Missing, null and empty names reach Load with a stream that is not OK.
    Blob m;
    EXPECT_FALSE(m.LoadName((dir / "missing").c_str(), 0));
    EXPECT_FALSE(m.LoadName(nullptr, 0));
    EXPECT_FALSE(m.LoadName("", 0));
    EXPECT_EQ(m.loadCalls, 3u);
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"a.bin"});
}

TEST(ZOKResource, SaveNameCreatesAndReplaces) {
    TempDir dir;
    const std::string path = dir / "save.dat";
    Blob b;
    b.data = "first version";
    ASSERT_TRUE(b.SaveName(path.c_str(), 0));
    EXPECT_EQ(Text(path), "first version");
    EXPECT_EQ(b.savedMode, 3u);  // readable and writable, like a file opened to be emptied
    EXPECT_EQ(b.savedPos, 0u);
    // A new file gets the permissions any newly created file gets.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Perms(path), 0666u & ~mask);

    b.data = "2nd";
    ASSERT_TRUE(b.SaveName(path.c_str(), 0));
    EXPECT_EQ(Text(path), "2nd");
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"save.dat"});

    Blob back;
    EXPECT_TRUE(back.LoadName(path.c_str(), 0));
    EXPECT_EQ(back.data, "2nd");
}

TEST(ZOKResource, SaveNameKeepsPermissions) {
    TempDir dir;
    const std::string path = dir / "private.cfg";
    ASSERT_TRUE(WriteAll(path, std::string("old")));
    std::vector<unsigned> modes = {0600u, 0640u, 0755u};
    if (geteuid() == 0) modes.push_back(0444u);  // root may write a read-only file; it stays read-only
    for (unsigned perms : modes) {
        SCOPED_TRACE(perms);
        ASSERT_EQ(chmod(path.c_str(), perms), 0);
        Blob b;
        b.data = "new " + std::to_string(perms);
        ASSERT_TRUE(b.SaveName(path.c_str(), 0));
        EXPECT_EQ(Text(path), b.data);
        EXPECT_EQ(Perms(path), perms);
    }
}

// A failed save leaves the target as it was and no temporary behind.
TEST(ZOKResource, FailedSaveLeavesTargetUntouched) {
    for (Blob::Failure failure : {Blob::RETURN_FALSE, Blob::BAD_STREAM}) {
        SCOPED_TRACE(failure);
        TempDir dir;
        const std::string path = dir / "keep.dat";
        ASSERT_TRUE(WriteAll(path, std::string("precious contents")));
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        Blob b;
        b.data = "replacement data";
        b.failure = failure;
        EXPECT_FALSE(b.SaveName(path.c_str(), 0));
        EXPECT_EQ(Text(path), "precious contents");
        EXPECT_EQ(Perms(path), 0640u);
        EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"keep.dat"});

        // The same failure on a new name leaves nothing at all.
        EXPECT_FALSE(b.SaveName((dir / "new.dat").c_str(), 0));
        EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"keep.dat"});
    }
}

TEST(ZOKResource, SaveNameUnwritablePlaces) {
    TempDir dir;
    Blob b;
    b.data = "x";
    EXPECT_FALSE(b.SaveName((dir / "no/such/dir/f").c_str(), 0));
    EXPECT_FALSE(b.SaveName(nullptr, 0));
    EXPECT_FALSE(b.SaveName("", 0));
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_TRUE(WriteAll(dir / "sub/inside", std::string("i")));
    EXPECT_FALSE(b.SaveName((dir / "sub").c_str(), 0));  // a directory is not replaced
    EXPECT_EQ(Text(dir / "sub/inside"), "i");
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{"sub"});
}

// Saving through a symbolic link rewrites the file it points to and keeps the link.
TEST(ZOKResource, SaveNameThroughLinks) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
    const std::string target = dir / "data/real.sav";
    ASSERT_TRUE(WriteAll(target, std::string("old")));
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink("data/real.sav", (dir / "rel").c_str()), 0);        // relative to the link's directory
    ASSERT_EQ(symlink((dir / "rel").c_str(), (dir / "abs").c_str()), 0);  // a chain of two
    ASSERT_EQ(symlink("later.sav", (dir / "data/dangling").c_str()), 0);

    Blob b;
    b.data = "via chain";
    ASSERT_TRUE(b.SaveName((dir / "abs").c_str(), 0));
    EXPECT_EQ(Text(target), "via chain");
    EXPECT_EQ(Perms(target), 0600u);
    struct stat st;
    ASSERT_EQ(lstat((dir / "abs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((dir / "rel").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    b.data = "created";
    ASSERT_TRUE(b.SaveName((dir / "data/dangling").c_str(), 0));
    EXPECT_EQ(Text(dir / "data/later.sav"), "created");
    ASSERT_EQ(lstat((dir / "data/dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(List(dir / "data"), (std::vector<std::string>{"dangling", "later.sav", "real.sav"}));

    ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
    EXPECT_FALSE(b.SaveName((dir / "loop1").c_str(), 0));
}

// Special files cannot be replaced by a rename; they are written in place.
TEST(ZOKResource, SaveNameToDevice) {
    Blob b;
    b.data = "discarded";
    EXPECT_TRUE(b.SaveName("/dev/null", 0));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ZOKResource, SaveNameLongName) {
    TempDir dir;
    const std::string base(250, 'n');
    Blob b;
    b.data = "long";
    ASSERT_TRUE(b.SaveName((dir / base).c_str(), 0));
    EXPECT_EQ(Text(dir / base), "long");
    b.data = "longer";
    ASSERT_TRUE(b.SaveName((dir / base).c_str(), 0));
    EXPECT_EQ(Text(dir / base), "longer");
    EXPECT_EQ(List(dir.Path()), std::vector<std::string>{base});
}

// Permissions decide as they would for writing the file itself: a protected file is not replaced, and a
// writable file in a directory that takes no new files is still saved, in place.
TEST(ZOKResource, SaveNameHonoursPermissions) {
    TempDir dir;
    const std::string open = dir / "open", locked = dir / "locked";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string ro = open + "/ro.dat", rw = locked + "/rw.dat", fresh = locked + "/fresh.dat";
    ASSERT_TRUE(WriteAll(ro, std::string("read only")));
    ASSERT_TRUE(WriteAll(rw, std::string("writable file, fixed directory")));
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    ASSERT_EQ(chmod(rw.c_str(), 0640), 0);
    if (geteuid() == 0) {
        for (const std::string& p : {dir.Path(), open, ro, rw})
            ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0) << p;
        ASSERT_EQ(chown(locked.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    const ino_t rwInode = Inode(rw);

    const int failed = AsOrdinaryUser([&]() -> int {
        Blob b;
        b.data = "new";
        if (b.SaveName(ro.c_str(), 0)) return 1;
        if (Text(ro) != "read only") return 2;
        if (b.SaveName(fresh.c_str(), 0)) return 3;  // no room for a new file
        if (!b.SaveName(rw.c_str(), 0)) return 4;
        if (Text(rw) != "new") return 5;  // cut to the new length
        b.data = "failing save";
        b.failure = Blob::RETURN_FALSE;
        if (b.SaveName(rw.c_str(), 0)) return 6;
        if (Text(rw) != "new") return 7;
        b.failure = Blob::BAD_STREAM;
        if (b.SaveName(rw.c_str(), 0)) return 8;
        if (Text(rw) != "new") return 9;
        return 0;
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Inode(rw), rwInode);
    EXPECT_EQ(Perms(rw), 0640u);
    EXPECT_EQ(List(locked), std::vector<std::string>{"rw.dat"});
    EXPECT_EQ(List(open), std::vector<std::string>{"ro.dat"});
    chmod(locked.c_str(), 0755);  // lets the directory be removed
}

// Every name of a hard-linked file sees the saved contents; a failed save changes none of them.
TEST(ZOKResource, SaveNameKeepsHardLinks) {
    TempDir dir;
    const std::string a = dir / "a.dat", b = dir / "b.dat";
    ASSERT_TRUE(WriteAll(a, std::string("shared contents")));
    ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
    Blob blob;
    blob.data = "new";
    ASSERT_TRUE(blob.SaveName(a.c_str(), 0));
    EXPECT_EQ(Text(a), "new");
    EXPECT_EQ(Text(b), "new");
    EXPECT_EQ(Inode(a), Inode(b));
    blob.data = "a failing save";
    for (Blob::Failure failure : {Blob::RETURN_FALSE, Blob::BAD_STREAM}) {
        blob.failure = failure;
        EXPECT_FALSE(blob.SaveName(b.c_str(), 0));
        EXPECT_EQ(Text(a), "new");
    }
    EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"a.dat", "b.dat"}));
}
