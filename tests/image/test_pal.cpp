// ZOKPal: resizing, filling, grey ramps, the five file formats and GIMP's own palettes.
#include <dirent.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../testutil.h"
#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

namespace {

using zoktest::CaptureLog;

// Alpha is checked as well and must be 0 unless a test passes a value. The assertion on the index
// leaves this helper before the table is read out of range, but the calling test runs on.
void ExpectEntry(const ZOKPal& p, unsigned i, int r, int g, int b, int a = 0) {
    ASSERT_LT(i, p.count);
    EXPECT_EQ(p.colours[i].r, r) << "entry " << i;
    EXPECT_EQ(p.colours[i].g, g) << "entry " << i;
    EXPECT_EQ(p.colours[i].b, b) << "entry " << i;
    EXPECT_EQ(p.colours[i].a, a) << "entry " << i;
}

// Loads bytes from a temporary disk file (memory files cannot be empty).
bool LoadBytes(ZOKPal& pal, const std::string& bytes, int format) {
    zoktest::TempDir dir;
    std::string path = dir / "pal";
    // The ASSERT macros return without a value, so a function that returns bool has to use EXPECT.
    EXPECT_TRUE(zoktest::WriteAll(path, bytes));
    ZOKFile f(path.c_str(), 1);
    return pal.Load(f, format);
}

// Saves to a temporary disk file and returns its bytes (empty string on failure).
std::string SaveBytes(ZOKPal& pal, int format, bool* ok = nullptr) {
    zoktest::TempDir dir;
    std::string path = dir / "pal";
    bool saved;
    {
        // The inner block destroys the file object before ReadAll opens the path, so the bytes are
        // read after the writer is finished with them.
        ZOKFile f(path.c_str(), 7);
        saved = pal.Save(f, format);
    }
    if (ok) *ok = saved;
    auto bytes = zoktest::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// The caller owns the result and must delete it. Red comes first and blue second, so a format that
// swaps the two channels changes both entries.
ZOKPal* TwoColours() {
    ZOKPal* p = new ZOKPal(2);
    p->colours[0].r = 255;
    p->colours[1].b = 255;
    return p;
}

}  // namespace

TEST(Pal, ResizeKeepsZeroesAndCaps) {
    ZOKPal p(3);
    for (unsigned i = 0; i < 3; i++)
        ExpectEntry(p, i, 0, 0, 0);
    // This one marker is followed through growing, capping and shrinking, which shows that each
    // Resize keeps the entries that fit.
    p.colours[1].g = 77;
    p.Resize(10);
    EXPECT_EQ(p.count, 10u);
    ExpectEntry(p, 1, 0, 77, 0);
    for (unsigned i = 3; i < 10; i++)
        ExpectEntry(p, i, 0, 0, 0);
    std::string note = CaptureLog([&] { p.Resize(5000); });
    EXPECT_EQ(note, "Note: palette size must be < 4096 !\n");
    EXPECT_EQ(p.count, 4096u);
    ExpectEntry(p, 1, 0, 77, 0);
    // The note says "< 4096", but exactly 4096 entries are allowed and give no note.
    EXPECT_EQ(CaptureLog([&] { p.Resize(4096); }), "");
    p.Resize(2);
    ExpectEntry(p, 1, 0, 77, 0);
    // Size 0 drops the table altogether, so colours is null and must not be read without a look at
    // count.
    p.Resize(0);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.colours, nullptr);
    EXPECT_EQ(p.MemoryUsed(), sizeof(ZOKPal));
    ZOKPal q(16);
    // Sixteen entries of four bytes add 64 to the size of the object.
    EXPECT_EQ(q.MemoryUsed(), sizeof(ZOKPal) + 64);
}

TEST(Pal, SetFromRGBAndRGBA) {
    ZOKPal p;
    const unsigned char rgb[] = {1, 2, 3, 4, 5, 6};
    // The arguments are data, number of colours and first index. Two colours from index 3 make 3 +
    // 2 = 5 entries.
    p.SetFromRGB(rgb, 2, 3);
    EXPECT_EQ(p.count, 5u);
    ExpectEntry(p, 3, 1, 2, 3);
    ExpectEntry(p, 4, 4, 5, 6);
    const unsigned char rgba[] = {9, 8, 7, 6};
    // Writing inside the table replaces the entry with its alpha and leaves the count at 5.
    p.SetFromRGBA(rgba, 1, 0);
    ExpectEntry(p, 0, 9, 8, 7, 6);
    EXPECT_EQ(p.count, 5u);

    // start + n past 32 bits, and ranges past the 4096 limit, stay inside the table.
    std::vector<unsigned char> big(5000 * 4, 0xAB);
    // The sum 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and would look like a small table, while
    // the writes would start far outside it. The third call has a valid start but too many
    // colours, and fills the table up to its limit.
    CaptureLog([&] {
        p.SetFromRGB(big.data(), 0x20, 0xFFFFFFF0u);
        p.SetFromRGBA(big.data(), 0x20, 0xFFFFFFF0u);
        p.SetFromRGBA(big.data(), 5000, 0);
    });
    EXPECT_EQ(p.count, 4096u);
    ExpectEntry(p, 4095, 0xAB, 0xAB, 0xAB, 0xAB);
    // Of 100 colours from index 4090 only the six up to 4095 fit. Their alpha goes from 0xAB to 0,
    // as RGB data sets alpha too.
    CaptureLog([&] { p.SetFromRGB(big.data(), 100, 4090); });
    ExpectEntry(p, 4095, 0xAB, 0xAB, 0xAB, 0);
}

TEST(Pal, GreyScales) {
    ZOKPal p;
    // A ramp has at most 256 entries, and at that size each grey equals its index.
    p.GenerateGreyScale(1000);
    ASSERT_EQ(p.count, 256u);
    for (unsigned i = 0; i < 256; i++)
        ExpectEntry(p, i, i, i, i);
    ZOKPal ten(10);
    // The argument is a minimum: the palette already has 10 entries, so it keeps them and the ramp
    // is spread over all ten.
    ten.GenerateGreyScale(4);
    ASSERT_EQ(ten.count, 10u);
    // Each value is i * 256 / 10 rounded down: 1 gives 25, 3 gives 76 and 9 gives 230. The divisor
    // is the count and not count - 1, so the ramp stops short of 255.
    const int want[10] = {0, 25, 51, 76, 102, 128, 153, 179, 204, 230};
    for (unsigned i = 0; i < 10; i++)
        ExpectEntry(ten, i, want[i], want[i], want[i]);
    ZOKPal two;
    two.GenerateGreyScale(2);
    ExpectEntry(two, 1, 128, 128, 128);
    ZOKPal c(1);
    c.colours[0].r = 10;
    c.colours[0].g = 20;
    c.colours[0].b = 31;
    c.colours[0].a = 5;
    // The grey is the plain mean, (10 + 20 + 31) / 3 = 20 rounded down, not a weighted brightness.
    // Alpha goes from 5 to 0.
    c.ToGreyScale();
    ExpectEntry(c, 0, 20, 20, 20);
}

TEST(Pal, CopyAndConstructors) {
    ZOKPal* two = TwoColours();
    ZOKPal copy(two);
    // Deleted before the checks, so a copy that shared the table would read freed memory.
    delete two;
    ExpectEntry(copy, 0, 255, 0, 0);
    ExpectEntry(copy, 1, 0, 0, 255);
    ZOKPal none(static_cast<const ZOKPal*>(nullptr));
    EXPECT_EQ(none.count, 0u);

    zoktest::TempDir dir;
    std::string path = dir / "p.gpl";
    ASSERT_TRUE(zoktest::WriteAll(path, std::string("GIMP Palette\n1 2 3\n")));
    ZOKPal byName(path.c_str(), PAL_AUTO);
    ExpectEntry(byName, 0, 1, 2, 3);
    // A constructor can't return a failure. A file that isn't there shows as an empty palette, so
    // callers have to look at count.
    ZOKPal missing((dir / "missing").c_str(), PAL_AUTO);
    EXPECT_EQ(missing.count, 0u);
    ZOKFile f(path.c_str(), 1);
    ZOKPal byStream(f, PAL_GIMP);
    EXPECT_EQ(byStream.count, 1u);
}

TEST(Pal, FindFormat) {
    // Raw RGB has no signature and is recognised by its exact size, 256 * 3 = 768 bytes. One byte
    // more gives 0, and so does a GIMP signature that lacks its last letter.
    struct Case {
        std::string bytes;
        int format;
    } cases[] = {
        {"ZOKP\x02", PAL_NATIVE},
        {"GIMP Palette\nName: x\n", PAL_GIMP},
        {"JASC-PAL\r\n0100\r\n", PAL_JASC},
        {std::string(768, 'x'), PAL_RGB},
        {std::string(300, 'x'), 0},
        {std::string(769, 'x'), 0},
        {"GIMP Palett", 0},
    };
    for (Case& c : cases) {
        ZOKMemFile f((unsigned)c.bytes.size(), 1, (unsigned char*)&c.bytes[0], false, nullptr);
        EXPECT_EQ(ZOKPal::FindFormat(f), c.format) << c.bytes.substr(0, 12);
        // Detection has to rewind, as the loader that follows reads the signature again from the
        // start.
        EXPECT_EQ(f.GetPos(), 0u);
        EXPECT_EQ(f.GetState(), 1);
    }
    ZOKPal p;
    EXPECT_FALSE(LoadBytes(p, std::string(300, 'x'), PAL_AUTO));  // tried as native, fails there
    ASSERT_TRUE(LoadBytes(p, std::string(768, '\x07'), PAL_AUTO));
    EXPECT_EQ(p.count, 256u);
    ExpectEntry(p, 255, 7, 7, 7);
}

TEST(Pal, LoadFailures) {
    ZOKPal p(4);
    ZOKFile closed("", 1);
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(p.Load(closed, PAL_AUTO)); }), "ZOKPal: bad file\n");
    std::string bytes = "JASC-PAL\n";
    ZOKMemFile f((unsigned)bytes.size(), 1, (unsigned char*)&bytes[0], false, nullptr);
    // An unknown format number is an error even though the data begins with a valid signature.
    // Detection is used for PAL_AUTO, not as a fallback.
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(p.Load(f, 6)); }), "Unknown palette format 6\n");
    // A named format picks its own reader, which then checks the signature itself and names the
    // format it expected.
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(LoadBytes(p, "JASC-PAL\n", PAL_GIMP)); }), "Not a Gimp palette\n");
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(LoadBytes(p, "GIMP Palette\n", PAL_JASC)); }),
              "Not a Paint Shop Pro palette\n");
    EXPECT_FALSE(LoadBytes(p, "", PAL_GIMP));
    EXPECT_FALSE(LoadBytes(p, "", PAL_RGB));
    EXPECT_FALSE(LoadBytes(p, "ZOKQ\x01\0\0\0abcd", PAL_NATIVE));
}

TEST(Pal, NativeFormat) {
    ZOKPal* two = TwoColours();
    two->colours[1].a = 42;
    bool ok;
    // For saving, PAL_AUTO means the native format, the one here that keeps alpha.
    std::string file = SaveBytes(*two, PAL_AUTO, &ok);
    delete two;
    EXPECT_TRUE(ok);
    // Four signature bytes, a four-byte count with the lowest byte first, then r, g, b, a for each
    // entry: 4 + 4 + 2 * 4 = 16. The length is passed because a string built from the literal
    // alone would end at its first zero byte.
    EXPECT_EQ(file, std::string("ZOKP\x02\0\0\0\xFF\0\0\0\0\0\xFF\x2A", 16));
    ZOKPal back;
    ASSERT_TRUE(LoadBytes(back, file, PAL_AUTO));
    ExpectEntry(back, 1, 0, 0, 255, 42);

    // A count of 100000 reads only the 4096 entries the table holds, however much data follows.
    std::string huge = std::string("ZOKP\xA0\x86\x01\0", 8) + std::string(100000 * 4, '\x11');
    // The count bytes A0 86 01 00 are 0x186A0, which is 100000. Exceeding the limit is not a
    // failure: the load succeeds with a capped table.
    ZOKPal capped;
    CaptureLog([&] { EXPECT_TRUE(LoadBytes(capped, huge, PAL_NATIVE)); });
    EXPECT_EQ(capped.count, 4096u);
    ExpectEntry(capped, 4095, 0x11, 0x11, 0x11, 0x11);

    // The table is sized from the count before the entries are read. With 7 of 8 data bytes the
    // load fails but count is already 2, so a failed load doesn't mean an empty palette. A count
    // of 0 is valid.
    struct Case {
        std::string bytes;
        bool ok;
        unsigned count;
    } cases[] = {
        {std::string("ZOKP\0\0\0\0", 8), true, 0},
        {std::string("ZOKP\x02\0\0\0\1\2\3\4\5\6\7", 15), false, 2},  // one byte short
        {std::string("ZOKP\x02\0", 6), false, 0},                     // count cut
        {"ZOK", false, 0},
    };
    for (Case& c : cases) {
        ZOKPal p;
        EXPECT_EQ(LoadBytes(p, c.bytes, PAL_NATIVE), c.ok) << c.bytes.size();
        EXPECT_EQ(p.count, c.count) << c.bytes.size();
    }
}

TEST(Pal, GimpFormat) {
    // Comments, blank lines and the Name and Columns lines are skipped wherever they stand. Any
    // other line makes an entry, even one that can't be parsed: numbers that are not read keep the
    // previous values, so "9 x" after 1 2 3 gives 9 2 3. Values are cut to their low byte, 256 to
    // 0 and -1 to 255.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<int>> entries;
    } cases[] = {
        {"comments", "GIMP Palette\n# one\n# two\n1 2 3\n4 5 6\t Name\n7 8 9\n", {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"header lines anywhere",
         "GIMP Palette\r\nName: Test\r\nColumns: 4\r\n#\r\n\r\n  1   2   3\tRed\r\n# mid\r\n   \r\n4 5 6\r\n",
         {{1, 2, 3}, {4, 5, 6}}},
        {"no final newline", "GIMP Palette\n10 20 30", {{10, 20, 30}}},
        {"only comments", "GIMP Palette\n# a\n# b", {}},
        {"header only", "GIMP Palette", {}},
        {"low bytes", "GIMP Palette\n256 257 -1\n", {{0, 1, 255}}},
        {"unparsable keeps previous", "GIMP Palette\nfoo\n1 2 3\n9 x\n", {{0, 0, 0}, {1, 2, 3}, {9, 2, 3}}},
        {"long name tail is not an entry",
         "GIMP Palette\n1 2 3\t" + std::string(300, 'n') + "\n4 5 6\n",
         {{1, 2, 3}, {4, 5, 6}}},
    };
    for (const Case& c : cases) {
        // Starts with seven entries so that a loader which appends, or leaves old ones behind,
        // gives a wrong count. A file without entries must bring it to 0.
        ZOKPal p(7);
        ASSERT_TRUE(LoadBytes(p, c.text, PAL_AUTO)) << c.name;
        ASSERT_EQ(p.count, c.entries.size()) << c.name;
        for (unsigned i = 0; i < p.count; i++) {
            SCOPED_TRACE(c.name);
            ExpectEntry(p, i, c.entries[i][0], c.entries[i][1], c.entries[i][2]);
        }
    }
    // The reader stops at 256 entries although the table could hold 4096, and the surplus lines
    // are no error.
    std::string many = "GIMP Palette\n";
    for (int i = 0; i < 300; i++)
        many += std::to_string(i % 256) + " 0 0\n";
    ZOKPal p;
    ASSERT_TRUE(LoadBytes(p, many, PAL_GIMP));
    EXPECT_EQ(p.count, 256u);
    ExpectEntry(p, 255, 255, 0, 0);

    ZOKPal* two = TwoColours();
    std::string file = SaveBytes(*two, PAL_GIMP);
    EXPECT_EQ(file, "GIMP Palette\n# Generated by ZOKPal\n255 0 0\tUnknown\n0 0 255\tUnknown\n");
    ZOKPal back;
    ASSERT_TRUE(LoadBytes(back, file, PAL_AUTO));
    EXPECT_EQ(back.count, 2u);
    ExpectEntry(back, 1, 0, 0, 255);
    delete two;
}

TEST(Pal, JascFormat) {
    // The header promises 16 colours but ten lines follow. The count in the header wins, and the
    // missing entries are black.
    std::string text = "JASC-PAL\r\n0100\r\n16\r\n";
    for (int i = 0; i < 10; i++)
        text += std::to_string(i) + " " + std::to_string(2 * i) + " 7\r\n";
    ZOKPal p;
    ASSERT_TRUE(LoadBytes(p, text, PAL_AUTO));
    ASSERT_EQ(p.count, 16u);
    ExpectEntry(p, 9, 9, 18, 7);
    for (unsigned i = 10; i < 16; i++)
        ExpectEntry(p, i, 0, 0, 0);

    // A count that is missing, negative or not a number fails the load and leaves no entries. Zero
    // is valid, and lines beyond the stated count are ignored.
    struct Case {
        std::string text;
        bool ok;
        unsigned count;
    } cases[] = {
        {"JASC-PAL\n0100\nmany\n1 2 3\n", false, 0},
        {"JASC-PAL\n0100\n-3\n1 2 3\n", false, 0},
        {"JASC-PAL\n0100\n", false, 0},
        {"JASC-PAL\n0100\n0\n1 2 3\n", true, 0},
        {"JASC-PAL\n0100\n2\n1 2 3\n4 5 6\n7 8 9\n", true, 2},
    };
    for (Case& c : cases) {
        ZOKPal q;
        EXPECT_EQ(LoadBytes(q, c.text, PAL_JASC), c.ok) << c.text;
        EXPECT_EQ(q.count, c.count) << c.text;
    }
    ZOKPal big;
    // The announced 100000 is capped to 4096 before the single colour line is read. CaptureLog
    // keeps the note about the limit out of the test output.
    CaptureLog([&] { ASSERT_TRUE(LoadBytes(big, "JASC-PAL\n0100\n100000\n1 2 3\n", PAL_JASC)); });
    EXPECT_EQ(big.count, 4096u);
    ExpectEntry(big, 0, 1, 2, 3);

    ZOKPal* two = TwoColours();
    std::string file = SaveBytes(*two, PAL_JASC);
    EXPECT_EQ(file, "JASC-PAL\n0100\n2\n255 0 0\n0 0 255\n");
    ZOKPal back;
    ASSERT_TRUE(LoadBytes(back, file, PAL_AUTO));
    ExpectEntry(back, 0, 255, 0, 0);
    delete two;
}

TEST(Pal, RawFormats) {
    ZOKPal p;
    // In BGR order the first byte, 0x0A = 10, is blue and the last, 0x1E = 30, is red.
    ASSERT_TRUE(LoadBytes(p, std::string("\x0A\x14\x1E", 3), PAL_BGR));
    ASSERT_EQ(p.count, 1u);
    ExpectEntry(p, 0, 30, 20, 10);
    // Five bytes hold one whole colour, and the two left over are dropped without an error.
    ASSERT_TRUE(LoadBytes(p, std::string("\x0A\x14\x1E\x01\x02", 5), PAL_RGB));
    ASSERT_EQ(p.count, 1u);
    ExpectEntry(p, 0, 10, 20, 30);
    std::string longer(1000, '\x05');
    // Given the format by name, the reader doesn't need exactly 768 bytes. 1000 bytes would make
    // 333 colours, and it stops at 256.
    ASSERT_TRUE(LoadBytes(p, longer, PAL_RGB));
    EXPECT_EQ(p.count, 256u);

    ZOKPal* two = TwoColours();
    EXPECT_EQ(SaveBytes(*two, PAL_BGR), std::string("\0\0\xFF\xFF\0\0", 6));
    EXPECT_EQ(SaveBytes(*two, PAL_RGB), std::string("\xFF\0\0\0\0\xFF", 6));
    bool ok = true;
    // An unknown format is refused before anything is written, so the file stays empty.
    EXPECT_EQ(SaveBytes(*two, 6, &ok), "");
    EXPECT_FALSE(ok);
    ZOKFile closed("", 1);
    EXPECT_FALSE(two->Save(closed, PAL_NATIVE));
    delete two;
}

TEST(Pal, RoundTripEveryFormat) {
    // 256 entries are the most that the GIMP and raw readers take. Alpha is left at 0 because the
    // text and raw formats can't carry it, and the memcmp below compares all four bytes of each
    // entry.
    ZOKPal p(256);
    for (unsigned i = 0; i < 256; i++) {
        p.colours[i].r = (unsigned char)i;
        // i * 7 is cut to its low byte, so the three channels follow different patterns and a
        // mix-up between them can't cancel out.
        p.colours[i].g = (unsigned char)(i * 7);
        p.colours[i].b = (unsigned char)(255 - i);
    }
    for (int format : {PAL_NATIVE, PAL_GIMP, PAL_JASC, PAL_RGB, PAL_BGR}) {
        std::string file = SaveBytes(p, format);
        ZOKPal back(3);
        ASSERT_TRUE(LoadBytes(back, file, format)) << format;
        ASSERT_EQ(back.count, 256u) << format;
        EXPECT_EQ(memcmp(back.colours, p.colours, 256 * 4), 0) << format;
    }
}

TEST(Pal, PrintInfo) {
    ZOKPal* two = TwoColours();
    two->colours[1].a = 9;
    std::string log = CaptureLog([&] { two->PrintInfo(); });
    // Alpha is the last number in the brackets and is not part of the # colour.
    EXPECT_EQ(log,
              "Palette info (2 colors)\n---------------------------\n"
              "[  0] #FF0000 (255,   0,   0,   0)\n"
              "[  1] #0000FF (  0,   0, 255,   9)\n\n");
    delete two;
}

// GIMP's own palettes give the colours GIMP shows, at the same indices.
TEST(Pal, GimpShippedPalettes) {
    const std::string dir = "/usr/share/gimp/2.0/palettes";
    DIR* d = opendir(dir.c_str());
    if (!d) GTEST_SKIP() << "gimp-data is not installed (scripts/deps.sh installs it)";
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".gpl") == 0) names.push_back(n);
    }
    closedir(d);
    // An almost empty directory would otherwise pass with next to nothing tested.
    ASSERT_GT(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto bytes = zoktest::ReadAll(dir + "/" + name);
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        std::vector<std::vector<int>> want;
        // Drops the signature line. The loop below is a second, independent reader, and its result
        // is what the loader is compared with.
        std::getline(in, line);
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#' || line.rfind("Name:", 0) == 0 ||
                line.rfind("Columns:", 0) == 0)
                continue;
            std::istringstream fields(line);
            int r, g, b;
            // Every remaining line must hold three numbers. That keeps the loader's rule for lines
            // it can't parse out of this comparison.
            ASSERT_TRUE(fields >> r >> g >> b) << line;
            want.push_back({r, g, b});
        }
        ZOKPal p;
        ZOKFile f((dir + "/" + name).c_str(), 1);
        ASSERT_TRUE(p.Load(f, PAL_AUTO));
        // Larger palettes are compared up to the loader's limit of 256 entries.
        ASSERT_EQ(p.count, std::min<size_t>(want.size(), 256));
        for (unsigned i = 0; i < p.count; i++)
            ExpectEntry(p, i, want[i][0], want[i][1], want[i][2]);
        // Fixed values for one known file, in case both readers make the same mistake.
        if (name == "Default.gpl") {
            EXPECT_EQ(p.count, 23u);
            ExpectEntry(p, 0, 255, 0, 0);
            ExpectEntry(p, 22, 255, 255, 255);
        }
    }
}
