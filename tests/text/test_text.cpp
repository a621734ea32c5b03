/*
 * Checks the string table ZOKText: editing its entries, and loading and saving it as line-based
 * text or as counted binary records. Input bytes are mostly built by hand, loaded through a
 * memory, file or pack window stream, and the whole table is then compared through Entries. The
 * format number differs by direction: on loading, 0 detects, 1 is text and 2 is binary, while on
 * saving 0 and 1 write binary and 2 writes text. Failure cases also look at what is left behind,
 * in the table, in the stream position or in the log.
 */
#include <cstring>
#include <string>
#include <vector>

#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPackFile.h"
#include "ZOKText.h"
#include "testutil.h"

namespace {

std::vector<unsigned char> Bytes(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

void PutU32(std::vector<unsigned char>& v, unsigned x) {
    // Low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        v.push_back((unsigned char)(x >> (8 * i)));
}

// The binary layout written out by hand: "ZOKT", count, then (length + 1, text) or 0 per entry.
std::vector<unsigned char> Binary(const std::vector<const char*>& entries, unsigned count) {
    std::vector<unsigned char> v = Bytes("ZOKT");
    // The count is taken as given, not from entries.size(), so that a test can write a header that
    // disagrees with its records.
    PutU32(v, count);
    for (const char* e : entries) {
        if (!e) {
            PutU32(v, 0);
            continue;
        }
        // The extra 1 keeps 0 free for a null entry: "" is stored as 1 with no bytes after it,
        // "ab" as 3 and two bytes. No terminator is written.
        PutU32(v, (unsigned)strlen(e) + 1);
        v.insert(v.end(), e, e + strlen(e));
    }
    return v;
}

// Flattens the table for one comparison. A std::string cannot be built from a null pointer, so a
// null entry becomes the text "<null>" and stays distinct from "".
std::vector<std::string> Entries(const ZOKText& t) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < t.Size(); ++i)
        out.push_back(t.GetString(i) ? t.GetString(i) : "<null>");
    return out;
}

bool LoadBytes(ZOKText& t, std::vector<unsigned char> bytes, int format) {
    // An empty vector may have a null data(), so empty input turns into one zero byte. A stream
    // with no bytes at all needs a real file, as in NothingToLoad.
    if (bytes.empty()) bytes.push_back(0);
    ZOKMemFile f((unsigned)bytes.size(), ZOKResFile::READ, bytes.data(), false, nullptr);
    return t.Load(f, format);
}

typedef std::vector<std::string> V;

TEST(StringTable, EntriesGrowAndAppend) {
    // A size of 0 is raised to one null entry; ChangeSize(0) and Clear end at the same minimum.
    ZOKText z(0);
    EXPECT_EQ(z.Size(), 1u);
    EXPECT_EQ(z.Length(), 0u);
    ZOKText t(2);
    t.SetString(5, "five");
    EXPECT_EQ(t.Size(), 6u);
    EXPECT_EQ(Entries(t), (V{"<null>", "<null>", "<null>", "<null>", "<null>", "five"}));
    // Length counts the filled entries, Size all of them, so a lone string at index 5 gives 1 and
    // 6.
    EXPECT_EQ(t.Length(), 1u);
    t.SetString(0, "zero");
    t.SetString(2, "two");
    // Append takes the lowest null entry. With 0, 2 and 5 filled, the next strings go to 1, 3 and
    // 4, and only then does the table grow.
    EXPECT_EQ(t.Append("one"), 1);
    EXPECT_STREQ(t[1], "one");
    EXPECT_EQ(t.Append("x"), 3);
    EXPECT_EQ(t.Append("y"), 4);
    EXPECT_EQ(t.Append("past"), 6);  // full: grows by exactly one
    EXPECT_EQ(t.Size(), 7u);
    EXPECT_EQ(t.Append(nullptr), -1);
    EXPECT_EQ(t.Append("abc", 0, 0), -1);
    EXPECT_EQ(t.Size(), 7u);
    EXPECT_EQ(t.GetString(7), nullptr);
    t.ChangeSize(3);
    EXPECT_EQ(Entries(t), (V{"zero", "one", "two"}));
    t.ChangeSize(0);
    EXPECT_EQ(Entries(t), (V{"zero"}));
    t.Clear();
    EXPECT_EQ(t.Size(), 1u);
    EXPECT_EQ(t.Length(), 0u);
}

TEST(StringTable, SetStringCopiesPartsOfTheSource) {
    ZOKText t(1);
    // A start on the terminator (6) gives an empty string, a start beyond it gives null, and so
    // does a length of 0. A length that runs too far is clipped, so {4, 100} gives "ef".
    struct Case {
        unsigned start, length;
        const char* want;
    } cases[] = {
        {0, ZOKString::ALL, "abcdef"},
        {2, ZOKString::ALL, "cdef"},
        {1, 3, "bcd"},
        {4, 100, "ef"},
        {0, 0, nullptr},
        {6, ZOKString::ALL, ""},
        {7, 2, nullptr},
        {100, 1, nullptr},
    };
    // The cases share entry 0, so a null result also shows that the previous string was dropped:
    // {0, 0} must clear the "ef" left by {4, 100}.
    for (const Case& c : cases) {
        t.SetString(0, "abcdef", c.start, c.length);
        if (c.want) {
            EXPECT_STREQ(t[0], c.want) << c.start << "," << c.length;
        } else {
            EXPECT_EQ(t[0], nullptr) << c.start << "," << c.length;
        }
    }
    t.SetString(0, "x");
    t.SetString(0, nullptr);
    EXPECT_EQ(t[0], nullptr);
    // From the entry itself: the old string must still be readable while it is copied.
    t.SetString(0, "abcdef");
    t.SetString(0, t[0], 2);
    EXPECT_STREQ(t[0], "cdef");
    t.SetString(0, t[0], 1, 2);
    EXPECT_STREQ(t[0], "de");
}

// index + 1 would wrap to 0 and leave a table too small for the index.
TEST(StringTable, LastIndexIsRefused) {
    ZOKText t(2);
    t.SetString(1, "keep");
    t.SetString(0xFFFFFFFFu, "boom");
    EXPECT_EQ(t.Size(), 2u);
    EXPECT_STREQ(t[1], "keep");
}

// Each line gives one entry, an empty line gives a null one, and a further null entry closes the
// table. So "\n" gives two nulls, and "x" gives "x" and a null. A carriage return before the line
// feed is not kept.
TEST(StringTable, TextForm) {
    struct Case {
        const char* file;
        V want;
    } cases[] = {
        {"a\n\nbc\n", V{"a", "<null>", "bc", "<null>"}},
        {"a\nb", V{"a", "b", "<null>"}},  // a one-character last line without line feed is kept
        {"x", V{"x", "<null>"}},
        {"a\r\nbc\r\n\r\n", V{"a", "bc", "<null>", "<null>"}},
        {"\n", V{"<null>", "<null>"}},
        {"long line here\nZOK", V{"long line here", "ZOK", "<null>"}},
        {"ab\n", V{"ab", "<null>"}},  // shorter than the magic: detection must step back over 3 bytes only
        {"ab", V{"ab", "<null>"}},
    };
    for (const Case& c : cases) {
        for (int format : {0, 1}) {
            ZOKText t(1);
            EXPECT_TRUE(LoadBytes(t, Bytes(c.file), format)) << c.file;
            EXPECT_EQ(Entries(t), c.want) << c.file << " format " << format;
        }
    }
}

TEST(StringTable, SavedTextAndBinaryBytes) {
    ZOKText t(1);
    ASSERT_TRUE(LoadBytes(t, Bytes("a\n\nbc\n"), 1));
    std::vector<unsigned char> out(64, 0xEE);
    {
        ZOKMemFile f(64, ZOKResFile::WRITE, out.data(), false, nullptr);
        // The table holds "a", null, "bc" and the closing null. The last is not written, so the
        // six source bytes come back exactly.
        ASSERT_TRUE(t.Save(f, 2));
        EXPECT_EQ(f.GetPos(), 6u);
    }
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "a\n\nbc\n");
    for (int format : {0, 1}) {
        std::vector<unsigned char> bin(64, 0xEE);
        ZOKMemFile f(64, ZOKResFile::WRITE, bin.data(), false, nullptr);
        ASSERT_TRUE(t.Save(f, format));
        std::vector<unsigned char> want = Binary({"a", nullptr, "bc"}, 3);  // trailing null not written
        // 23 bytes: 8 for magic and count, 5 for "a", 4 for the null and 6 for "bc".
        ASSERT_EQ(f.GetPos(), want.size());
        EXPECT_EQ(std::vector<unsigned char>(bin.begin(), bin.begin() + want.size()), want);
    }
    std::vector<unsigned char> none(8, 0xEE);
    ZOKMemFile g(8, ZOKResFile::WRITE, none.data(), false, nullptr);
    // An unknown format writes nothing yet reports success on saving, whereas Load refuses one.
    EXPECT_TRUE(t.Save(g, 7));
    EXPECT_EQ(g.GetPos(), 0u);
    ZOKText empty(4);
    // A table without a single string is refused in both formats before anything is written.
    EXPECT_FALSE(empty.Save(g, 1));
    EXPECT_FALSE(empty.Save(g, 2));
    EXPECT_EQ(g.GetPos(), 0u);
    // A block too small for the table is a failed save.
    std::vector<unsigned char> tiny(5);
    ZOKMemFile h(5, ZOKResFile::WRITE, tiny.data(), false, nullptr);
    EXPECT_FALSE(t.Save(h, 1));
}

TEST(StringTable, BinaryRoundTripThroughAFile) {
    zoktest::TempDir dir;
    std::string path = dir / "t.zokt";
    ZOKText t(1);
    t.SetString(0, "first");
    t.SetString(2, "");
    t.SetString(3, "fourth entry");
    {
        ZOKFile f(path.c_str(), ZOKResFile::WRITE);
        ASSERT_TRUE(t.Save(f, 1));
    }
    for (int format : {0, 2}) {
        ZOKFile f(path.c_str(), ZOKResFile::READ);
        ZOKText back(1);
        ASSERT_TRUE(back.Load(f, format));
        EXPECT_EQ(Entries(back), (V{"first", "<null>", "", "fourth entry"}));
    }
    ZOKText byPath(path.c_str(), 0);
    EXPECT_EQ(byPath.Size(), 4u);
    EXPECT_STREQ(byPath[3], "fourth entry");
}

TEST(StringTable, BinaryRecords) {
    ZOKText t(1);
    ASSERT_TRUE(LoadBytes(t, Binary({"", "ab", nullptr}, 3), 2));
    EXPECT_EQ(Entries(t), (V{"", "ab", "<null>"}));  // L = 1 is an empty, non-null string
    // A count of 0 is valid, but the table still keeps its minimum of one null entry.
    ASSERT_TRUE(LoadBytes(t, Binary({}, 0), 0));
    EXPECT_EQ(t.Size(), 1u);
    EXPECT_EQ(t[0], nullptr);
    EXPECT_FALSE(LoadBytes(t, Bytes("ZOKX\1\0\0\0"), 2));
    // Format 2 insists on the magic and does not fall back to text.
    EXPECT_FALSE(LoadBytes(t, Bytes("a\nb\n"), 2));
}

// Lying and cut files: each fails without sizing anything from the header and leaves the table as it was.
TEST(StringTable, BadBinaryFilesFail) {
    std::vector<std::vector<unsigned char>> bad;
    bad.push_back(Binary({"a"}, 0xFFFFFFFFu));
    bad.push_back(Binary({"a", "b"}, 3));
    std::vector<unsigned char> hugeLen = Bytes("ZOKT");
    PutU32(hugeLen, 1);
    PutU32(hugeLen, 0xFFFFFFFFu);
    hugeLen.push_back('x');
    bad.push_back(hugeLen);
    // The record promises six text bytes and five remain.
    std::vector<unsigned char> cut = Binary({"abcdef"}, 1);
    cut.pop_back();
    bad.push_back(cut);
    std::vector<unsigned char> noCount = Bytes("ZOKT");
    noCount.push_back(1);
    bad.push_back(noCount);
    std::vector<unsigned char> halfLen = Bytes("ZOKT");
    PutU32(halfLen, 1);
    halfLen.push_back(2);
    bad.push_back(halfLen);
    for (size_t k = 0; k < bad.size(); ++k) {
        ZOKText t(2);
        t.SetString(0, "old");
        EXPECT_FALSE(LoadBytes(t, bad[k], 0)) << k;
        EXPECT_EQ(Entries(t), (V{"old", "<null>"})) << k;
        ZOKMemFile f((unsigned)bad[k].size(), ZOKResFile::READ, bad[k].data(), false, nullptr);
        // A constructor has no result to return, so a failed load shows as a table with one null
        // entry.
        ZOKText fromStream(f, 2);
        EXPECT_EQ(fromStream.Size(), 1u) << k;
        EXPECT_EQ(fromStream[0], nullptr) << k;
    }
}

TEST(StringTable, NothingToLoad) {
    zoktest::TempDir dir;
    std::string empty = dir / "empty.txt", log = dir / "log.txt";
    ASSERT_TRUE(zoktest::WriteAll(empty, std::string()));
    ASSERT_TRUE(ZOK::SetLogTarget(2, log.c_str()));
    {
        ZOKFile f(empty.c_str(), ZOKResFile::READ);
        ZOKText t(3);
        EXPECT_FALSE(t.Load(f, 1));
        ZOKText byPath(empty.c_str(), 0);
        EXPECT_EQ(byPath.Size(), 1u);
        EXPECT_EQ(byPath[0], nullptr);
    }
    {
        // A window placed at its end: detection reads nothing, and the text load finds nothing either.
        std::string some = dir / "some.txt";
        ASSERT_TRUE(zoktest::WriteAll(some, std::string("abc\n")));
        ZOKPackFile w(some.c_str(), 0, 4, ZOKResFile::READ, nullptr);
        ASSERT_TRUE(w.Seek(0, 2));
        ZOKText t(1);
        EXPECT_FALSE(t.Load(w, 0));
    }
    ZOK::CloseLog();
    std::vector<unsigned char> bytes = zoktest::ReadAll(log);
    std::string text(bytes.begin(), bytes.end());
    const std::string msg = "TextLoad: nothing to load!\n";
    int seen = 0;
    for (size_t at = text.find(msg); at != std::string::npos; at = text.find(msg, at + 1))
        ++seen;
    EXPECT_EQ(seen, 3) << text;  // the empty file twice, the window at its end once
    // The log is already closed and counted, so messages from the failures below cannot change the
    // total.
    ZOKText missing((dir / "missing").c_str(), 0);
    EXPECT_EQ(missing.Size(), 1u);
    ZOKFile closed;
    ZOKText t(1);
    EXPECT_FALSE(t.Load(closed, 0));
    EXPECT_FALSE(t.Save(closed, 1));
    std::vector<unsigned char> some = Bytes("abc\n");
    EXPECT_FALSE(LoadBytes(t, some, 3));
}

TEST(StringTable, LoadsFromTheStreamPosition) {
    {
        // A short text after other data: the detection peek must return to where the table starts.
        std::vector<unsigned char> data = Bytes("skipok\n");
        ZOKMemFile f((unsigned)data.size(), ZOKResFile::READ, data.data(), false, nullptr);
        // Only "ok\n" is left here, less than the four-byte magic. Stepping back four bytes
        // instead of the three that were read would load "pok".
        ASSERT_TRUE(f.Seek(4, 0));
        ZOKText t(1);
        ASSERT_TRUE(t.Load(f, 0));
        EXPECT_EQ(Entries(t), (V{"ok", "<null>"}));
    }
    std::vector<unsigned char> data = Bytes("skip");
    std::vector<unsigned char> bin = Binary({"in", "side"}, 2);
    data.insert(data.end(), bin.begin(), bin.end());
    ZOKMemFile f((unsigned)data.size(), ZOKResFile::READ, data.data(), false, nullptr);
    ASSERT_TRUE(f.Seek(4, 0));
    ZOKText t(1);
    ASSERT_TRUE(t.Load(f, 0));
    EXPECT_EQ(Entries(t), (V{"in", "side"}));
}

TEST(StringTable, MemoryUsed) {
    ZOKText t(3);
    unsigned base = t.MemoryUsed();
    EXPECT_EQ(base, (unsigned)(sizeof(ZOKText) + 3 * sizeof(char*)));
    t.SetString(0, "abcd");
    t.SetString(2, "xy");
    // 4 + 2 characters: the terminators are not counted, while the pointer of a null entry is
    // already part of base.
    EXPECT_EQ(t.MemoryUsed(), base + 6);
    ZOK::SetLogLevel(0);
    t.PrintInfo();
    ZOK::SetLogLevel(100);
}

}  // namespace
