// The zokarc tool, run as a program.
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

using zoktest::ReadAll;
using zoktest::TempDir;

namespace {

typedef std::vector<unsigned char> Bytes;

struct Result {
    int status;
    std::string out, err;
};

// Makes one shell word of any text. A quote inside closes the word, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'. Spaces and newlines in paths pass unchanged.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// prefix: shell commands run first (limits for the run).
Result Zokarc(const TempDir& t, const std::vector<std::string>& args, const std::string& prefix = "") {
    // The prefix is not quoted, because the shell has to run it; it must therefore end with its
    // own separator, such as "; ".
    std::string cmd = prefix + Quote(ZOK_BINARY_DIR "/zokarc");
    for (const std::string& a : args)
        cmd += " " + Quote(a);
    // Both streams go to files inside t, so a test must not use the names "stdout" and "stderr"
    // for its own data. The next run overwrites them.
    cmd += " >" + Quote(t / "stdout") + " 2>" + Quote(t / "stderr");
    int st = std::system(cmd.c_str());
    Result r;
    // system() returns a wait status, not an exit code. -1 marks a shell that did not exit
    // normally and matches none of the codes the tests expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    Bytes o = ReadAll(t / "stdout"), e = ReadAll(t / "stderr");
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

// Repeatable test data that differs by seed. The i >> 8 part changes the pattern every 256 bytes,
// so a block copied from the wrong place does not compare equal: with seed 1, byte 0 is 7 and byte
// 256 is 6.
Bytes Content(size_t n, unsigned seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (unsigned char)((i * 31 + seed * 7) ^ (i >> 8));
    return b;
}

// Reads four bytes, low byte first. There is no bounds check, so at + 3 must lie inside b.
uint32_t LE32(const Bytes& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Member names of an archive file by the published layouts.
std::vector<std::string> Names(const std::string& path) {
    Bytes b = ReadAll(path);
    std::vector<std::string> names;
    // Both formats have a 12-byte header; anything shorter gives an empty list, which also keeps
    // the reads below in bounds.
    if (b.size() < 12) return names;
    bool pak = memcmp(b.data(), "PACK", 4) == 0;
    // The third word is the directory's size in bytes in a PAK but the member count in the other
    // format. Three PAK members give 192 / 64 = 3.
    uint32_t off = LE32(b, 4), n = pak ? LE32(b, 8) / 64 : LE32(b, 8);
    size_t rec = pak ? 64 : 44, field = pak ? 56 : 32;
    // A record that would pass the end of the file stops the loop, so a damaged count cannot cause
    // a read outside b.
    for (uint32_t i = 0; i < n && off + rec * (i + 1) <= b.size(); ++i) {
        const char* p = reinterpret_cast<const char*>(&b[off + rec * i]);
        // A name may fill its whole field with no zero byte, as a 56-character PAK name does, so
        // the length is bounded by the field.
        names.push_back(std::string(p, strnlen(p, field)));
    }
    return names;
}

// Counts newline characters, so a last line without one is not counted. Expecting 1 therefore also
// requires the message to end its line.
int Lines(const std::string& s) {
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

}  // namespace

TEST(Zokarc, HelpAndUsageErrors) {
    TempDir t;
    Result r = Zokarc(t, {"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("usage: zokarc"));
    EXPECT_NE(std::string::npos, r.out.find("extract ARCHIVE [DIR]"));
    struct Case {
        std::vector<std::string> args;
    };
    // In order: no command, an unknown command, missing operands for list and cat, an unknown
    // option, one --as name for two files, and --pak on a command that does not take it.
    const Case cases[] = {{{}},
                          {{"frobnicate", "x"}},
                          {{"list"}},
                          {{"cat", "a.zok"}},
                          {{"--bogus", "list", "x"}},
                          {{"add", "a.zok", "f1", "f2", "--as", "n"}},
                          {{"list", "--pak", "x"}}};
    for (const Case& c : cases) {
        Result u = Zokarc(t, c.args);
        // Status 2 is for a wrong command line; an operation that was understood but failed gives
        // 1 in the tests below.
        EXPECT_EQ(2, u.status);
        EXPECT_EQ(0u, u.err.find("zokarc: "));
        EXPECT_EQ(1, Lines(u.err)) << u.err;
    }
}

TEST(Zokarc, CreateListCatAndFormats) {
    TempDir t;
    zoktest::WriteAll(t / "title.bmp", Content(1000, 1));
    zoktest::WriteAll(t / "font.zft", Content(77, 2));
    zoktest::WriteAll(t / "empty", "", 0);
    // A time far in the past, so a member extracted with the current time would be noticed.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(0, utime((t / "title.bmp").c_str(), &old));
    std::string arc = t / "data.zok";
    Result r = Zokarc(t, {"create", arc, t / "title.bmp", t / "font.zft", t / "empty"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(3, Lines(r.err));  // one progress line per member
    Bytes file = ReadAll(arc);
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(0, memcmp(file.data(), "ZOKA", 4));
    // Members are named after the files without their directories and keep the order of the
    // command line.
    EXPECT_EQ((std::vector<std::string>{"title.bmp", "font.zft", "empty"}), Names(arc));

    r = Zokarc(t, {"list", arc});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("| title.bmp "));
    // 1000 + 77 + 0 bytes.
    EXPECT_NE(std::string::npos, r.out.find("  Total: 3 files, 1077 bytes.\n"));

    // Extracted members keep their dates.
    r = Zokarc(t, {"-q", "extract", arc, t / "x"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(Content(1000, 1), ReadAll(t / "x/title.bmp"));
    struct stat a, b;
    ASSERT_EQ(0, stat((t / "title.bmp").c_str(), &a));
    ASSERT_EQ(0, stat((t / "x/title.bmp").c_str(), &b));
    EXPECT_EQ(1000000000, (long)b.st_mtime);
    EXPECT_EQ(a.st_mtime, b.st_mtime);

    r = Zokarc(t, {"cat", arc, "font.zft"});
    EXPECT_EQ(0, r.status);
    // The length is given explicitly because the content is binary and may hold zero bytes.
    EXPECT_EQ(std::string((const char*)Content(77, 2).data(), 77), r.out);
    // An empty member succeeds with no output, while an unknown name below fails, so the two cases
    // stay distinct.
    r = Zokarc(t, {"cat", arc, "empty"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    r = Zokarc(t, {"cat", arc, "nothing"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(1, Lines(r.err));

    // PAK by option and by name; a quiet run prints nothing.
    r = Zokarc(t, {"-q", "create", "--pak", t / "a.bin", t / "title.bmp"});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, memcmp(ReadAll(t / "a.bin").data(), "PACK", 4));
    // The extension alone selects the format here, and upper case counts too.
    r = Zokarc(t, {"create", t / "b.PAK", t / "title.bmp"});
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(0, memcmp(ReadAll(t / "b.PAK").data(), "PACK", 4));
    r = Zokarc(t, {"list", t / "b.PAK"});
    EXPECT_NE(std::string::npos, r.out.find("| title.bmp "));
}

// A PAK keeps no dates: its table shows an empty date column, where a ZOKA shows the member's date.
TEST(Zokarc, ListShowsDatesOnlyWhereTheFormatKeepsThem) {
    TempDir t;
    zoktest::WriteAll(t / "title.bmp", Content(1000, 1));
    struct utimbuf old = {1000000000, 1000000000};  // September 2001
    ASSERT_EQ(0, utime((t / "title.bmp").c_str(), &old));
    for (const char* arc : {"a.zok", "a.pak"}) {
        SCOPED_TRACE(arc);
        ASSERT_EQ(0, Zokarc(t, {"-q", "create", t / arc, t / "title.bmp"}).status);
        Result r = Zokarc(t, {"list", t / arc});
        ASSERT_EQ(0, r.status) << r.err;
        // arc[2] is the first letter of the extension, 'z' or 'p'.
        const bool pak = arc[2] == 'p';
        // A missing date must not be printed as time zero, which would show up as 1970.
        EXPECT_EQ(std::string::npos, r.out.find("1970"));
        // Checks both directions at once: the year must appear for the ZOKA and must be absent for
        // the PAK.
        EXPECT_EQ(!pak, r.out.find("2001") != std::string::npos) << r.out;
        if (pak) {
            EXPECT_NE(std::string::npos, r.out.find("|         12 |                  |\n")) << r.out;
        }
        EXPECT_NE(std::string::npos, r.out.find("  Total: 1 files, 1000 bytes.\n"));
    }
}

// rename warns when it cuts the new name, as add does, and only then.
TEST(Zokarc, RenameWarnsWhenItCutsTheName) {
    TempDir t;
    zoktest::WriteAll(t / "f", Content(10, 1));
    for (const char* arc : {"a.zok", "a.pak"}) {
        SCOPED_TRACE(arc);
        // A PAK name may use all 56 bytes of its field, while the ZOKA field of 32 gives up one
        // byte for the terminating zero.
        const size_t limit = arc[2] == 'p' ? 56 : 31;
        ASSERT_EQ(0, Zokarc(t, {"-q", "create", t / arc, t / "f"}).status);
        Result r = Zokarc(t, {"rename", t / arc, "f", "short"});
        EXPECT_EQ(0, r.status);
        // The run has no -q, so empty output shows that a name that fits causes no warning.
        EXPECT_EQ("", r.err);
        // Nine characters too many: 65 for the PAK and 40 for the ZOKA, which must be cut back to
        // 56 and 31.
        std::string longName(limit + 9, 'x');
        r = Zokarc(t, {"rename", t / arc, "short", longName});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(1, Lines(r.err));
        EXPECT_EQ(0u, r.err.find("zokarc: warning: ")) << r.err;
        EXPECT_EQ(std::vector<std::string>{std::string(limit, 'x')}, Names(t / arc));
    }
}

TEST(Zokarc, FailuresAreOneLineAndLeaveFilesAlone) {
    TempDir t;
    zoktest::WriteAll(t / "f", Content(10, 1));
    zoktest::WriteAll(t / "g", Content(20, 2));
    ASSERT_EQ(0, mkdir((t / "sub").c_str(), 0755));
    // Has the same file name as g in another directory, so both would become the member "g".
    zoktest::WriteAll(t / "sub/g", Content(30, 3));
    std::string arc = t / "a.zok";
    ASSERT_EQ(0, Zokarc(t, {"create", arc, t / "f"}).status);
    // All the cases below run against this one archive, and its bytes are compared after each of
    // them.
    Bytes before = ReadAll(arc);
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{"create", arc}},                       // exists
        {{"add", arc, t / "f"}},                 // member exists
        {{"add", arc, t / "g", t / "missing"}},  // a later file is missing: nothing is added
        {{"add", arc, t / "g", t / "sub/g"}},    // the same member name twice
        {{"add", arc, t / "missing"}},           // no such file
        {{"add", arc, t.Path()}},                // a directory
        {{"remove", arc, "nothing"}},            // no such member
        {{"rename", arc, "nothing", "x"}},       // no such member
        {{"update", arc, "f", t / "missing"}},   // no such file
        {{"list", t / "missing.zok"}},           // no archive
        {{"list", t / "f"}},                     // not an archive
        {{"rename", arc, "f", "dir/"}},          // no member name
    };
    for (const Case& c : cases) {
        Result r = Zokarc(t, c.args);
        EXPECT_EQ(1, r.status) << c.args[0] << " " << c.args.back();
        // Exactly one line, so a failure must not also print progress for files handled before it.
        EXPECT_EQ(1, Lines(r.err)) << r.err;
        EXPECT_EQ(0u, r.err.find("zokarc: ")) << r.err;
        EXPECT_EQ(before, ReadAll(arc));
    }
    // A create that fails midway does not leave a half-made archive.
    Result r = Zokarc(t, {"create", t / "new.zok", t / "f", t / "missing"});
    EXPECT_EQ(1, r.status);
    // test -e succeeds when the path exists, so a false result means no archive was left behind.
    EXPECT_FALSE(zoktest::Run("test -e " + Quote(t / "new.zok")));
}

TEST(Zokarc, AFullDiskStopsAnAddWithTheArchiveWhole) {
    TempDir t;
    zoktest::WriteAll(t / "f", Content(10, 1));
    zoktest::WriteAll(t / "g", Content(20, 2));
    zoktest::WriteAll(t / "big", Content(200000, 3));
    std::string arc = t / "a.zok";
    ASSERT_EQ(0, Zokarc(t, {"create", arc, t / "f"}).status);
    // A file-size limit stands for the full disk; writes past it fail instead of killing the tool.
    Result r = Zokarc(t, {"-q", "add", arc, t / "g", t / "big"}, "trap '' XFSZ; ulimit -f 16; ");
    // The limit is 16 blocks, 8 KiB or 16 KiB depending on the shell's block size. Either leaves
    // room for f and g but not for the 200000 bytes of big.
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(1, Lines(r.err)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("the 1 file(s) before it were added")) << r.err;
    // Members are completed one at a time: g already has its record when big fails, and big leaves
    // none.
    EXPECT_EQ((std::vector<std::string>{"f", "g"}), Names(arc));
    r = Zokarc(t, {"cat", arc, "g"});
    EXPECT_EQ(std::string((const char*)Content(20, 2).data(), 20), r.out);
}

TEST(Zokarc, AddRemoveRenameUpdate) {
    TempDir t;
    std::string arc = t / "a.pak";
    zoktest::WriteAll(t / "one", Content(100, 1));
    zoktest::WriteAll(t / "two", Content(200, 2));
    zoktest::WriteAll(t / "three", Content(300, 3));
    ASSERT_EQ(0, Zokarc(t, {"create", arc, t / "one"}).status);
    ASSERT_EQ(0, Zokarc(t, {"add", arc, t / "two", t / "three"}).status);
    // "one" is already a member, so the same file goes in under another name; the directory part
    // of that name is dropped.
    ASSERT_EQ(0, Zokarc(t, {"add", arc, t / "one", "--as", "maps/copy.bsp"}).status);
    EXPECT_EQ((std::vector<std::string>{"one", "two", "three", "copy.bsp"}), Names(arc));
    ASSERT_EQ(0, Zokarc(t, {"remove", arc, "two"}).status);
    EXPECT_EQ((std::vector<std::string>{"one", "three", "copy.bsp"}), Names(arc));
    ASSERT_EQ(0, Zokarc(t, {"rename", arc, "three", "drei"}).status);
    // Renaming onto an existing member is refused, which keeps names unique.
    EXPECT_EQ(1, Zokarc(t, {"rename", arc, "drei", "one"}).status);
    // The new content is twice as long as the old, yet the member keeps its name and its place in
    // the order.
    ASSERT_EQ(0, Zokarc(t, {"update", arc, "one", t / "two"}).status);
    EXPECT_EQ((std::vector<std::string>{"one", "drei", "copy.bsp"}), Names(arc));
    Result r = Zokarc(t, {"cat", arc, "one"});
    EXPECT_EQ(std::string((const char*)Content(200, 2).data(), 200), r.out);
    // Reads back a member that was renamed and whose neighbours were removed and resized, to show
    // that its offset and size still match its data.
    r = Zokarc(t, {"cat", arc, "drei"});
    EXPECT_EQ(std::string((const char*)Content(300, 3).data(), 300), r.out);
}

TEST(Zokarc, ExtractMakesSubdirectoriesButNothingOutside) {
    TempDir t;
    // A PAK from another tool: names with directory parts, one leading outside.
    struct M {
        std::string name;
        Bytes data;
    };
    std::vector<M> members = {
        {"maps/e1m1.bsp", Content(50, 1)}, {"../escape.txt", Content(5, 2)}, {"sound/misc/null.wav", Content(7, 3)},
        {"maps/e1m1.bsp", Content(9, 4)},  {"top.txt", Content(3, 5)},       {"../two\nlines", Content(4, 6)}};
    Bytes data, dir;
    for (const M& m : members) {
        // The zero bytes pad the name to the field size. memcpy does not check, so no name in the
        // table above may exceed 56 bytes.
        Bytes rec(56, 0);
        memcpy(rec.data(), m.name.data(), m.name.size());
        // Offsets count from the start of the file, so the 12-byte header is added: the first
        // member starts at 12, the second at 62, the third at 67.
        uint32_t start = 12 + (uint32_t)data.size(), size = (uint32_t)m.data.size();
        dir.insert(dir.end(), rec.begin(), rec.end());
        for (uint32_t v : {start, size})
            for (int k = 0; k < 4; ++k)
                dir.push_back((unsigned char)(v >> (8 * k)));
        data.insert(data.end(), m.data.begin(), m.data.end());
    }
    Bytes file = {'P', 'A', 'C', 'K'};
    // The directory follows the data: with 78 bytes of data it starts at 90, and its six records
    // of 64 bytes make 384.
    for (uint32_t v : {12u + (uint32_t)data.size(), (uint32_t)dir.size()})
        for (int k = 0; k < 4; ++k)
            file.push_back((unsigned char)(v >> (8 * k)));
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), dir.begin(), dir.end());
    std::string arc = t / "pak0.pak";
    zoktest::WriteAll(arc, file);

    // Neither level exists yet. "../escape.txt" would land in out, which the extraction itself
    // creates, so the check below would find it.
    std::string out = t / "out/deeper";
    Result r = Zokarc(t, {"extract", arc, out});
    EXPECT_EQ(1, r.status);  // one member was skipped
    EXPECT_NE(std::string::npos, r.err.find("../escape.txt"));
    EXPECT_EQ(Content(50, 1), ReadAll(out + "/maps/e1m1.bsp"));  // the first of two wins
    EXPECT_EQ(Content(7, 3), ReadAll(out + "/sound/misc/null.wav"));
    EXPECT_EQ(Content(3, 5), ReadAll(out + "/top.txt"));
    EXPECT_FALSE(zoktest::Run("test -e " + Quote(t / "out/escape.txt")));

    // A symbolic link inside the destination is never followed.
    std::string out2 = t / "out2";
    ASSERT_EQ(0, mkdir(out2.c_str(), 0755));
    ASSERT_EQ(0, mkdir((t / "elsewhere").c_str(), 0755));
    ASSERT_EQ(0, symlink((t / "elsewhere").c_str(), (out2 + "/sound").c_str()));
    // The target does not exist, so writing through the link would create elsewhere/top; the check
    // below looks for exactly that.
    ASSERT_EQ(0, symlink((t / "elsewhere/top").c_str(), (out2 + "/top.txt").c_str()));
    r = Zokarc(t, {"-q", "extract", arc, out2});
    EXPECT_EQ(1, r.status);
    // One line per skipped member, a control byte in a name shown escaped.
    EXPECT_EQ(4, Lines(r.err)) << r.err;
    // Printed raw, the newline in this name would split the message and upset the line count.
    EXPECT_NE(std::string::npos, r.err.find("../two\\x0Alines")) << r.err;
    EXPECT_FALSE(zoktest::Run("test -e " + Quote(t / "elsewhere/misc")));
    EXPECT_FALSE(zoktest::Run("test -e " + Quote(t / "elsewhere/top")));
    // Skipping some members must not stop the others from being extracted.
    EXPECT_EQ(Content(50, 1), ReadAll(out2 + "/maps/e1m1.bsp"));
}
