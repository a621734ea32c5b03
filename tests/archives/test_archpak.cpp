// PAK archives, including PAKs written by an independent writer.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archtest.h"

using namespace archtest;
using zoktest::ReadAll;
using zoktest::TempDir;

namespace {

// The sizes are 300, 17, 0 and 1000, 1317 bytes in all. Tests rely on these numbers and on the
// order, and the empty member covers data of length 0.
std::vector<PakMember> Sample() {
    return {{"maps/e1m1.bsp", Content(300, 1)},
            {"progs.dat", Content(17, 2)},
            {"sound/misc/null.wav", Content(0, 3)},
            {"gfx.wad", Content(1000, 4)}};
}

// GetItem follows the current sort order, so i is the archive index only while the archive is
// unsorted. The cast is unchecked and needs the items to be ArchiveEntry objects.
unsigned Start(const ZOKArchive& a, unsigned i) {
    return static_cast<ArchiveEntry*>(a.GetItem(i))->start;
}

}  // namespace

TEST(ArchPAK, CreateAndAddWriteTheClassicLayout) {
    TempDir t;
    ZOKArchPAK a;
    std::string arc = t / "new.pak";
    ASSERT_TRUE(a.Create(arc.c_str()));
    // The signature, then directory offset 12 and directory length 0, both little-endian: an empty
    // directory right behind the header.
    EXPECT_EQ((Bytes{'P', 'A', 'C', 'K', 12, 0, 0, 0, 0, 0, 0, 0}), ReadAll(arc));
    EXPECT_EQ(12u, a.DirPosition());
    EXPECT_STREQ("Id Software Quake 1/2 Archive.", a.FormatInfo());
    // The path now exists, so a second Create has to fail instead of emptying the archive.
    EXPECT_FALSE(a.Create(arc.c_str()));

    // Sixty characters against a name field of 56 bytes. All 56 can hold text, so the stored name
    // loses four characters and no room is kept for a terminator.
    std::string longName = t / std::string(60, 'L');
    WriteFile(longName, Content(5, 1));
    std::string other = t / "other.bin";
    WriteFile(other, Content(70, 2));
    EXPECT_EQ(0, a.AddFile(longName.c_str(), nullptr));
    EXPECT_EQ(1, a.AddFile(other.c_str(), "dir/renamed.bin"));
    EXPECT_STREQ(std::string(56, 'L').c_str(), a.FileName(0));
    EXPECT_STREQ("renamed.bin", a.FileName(1));
    // PAK records have no date field, so the date reads as 0 even though the source files have
    // one.
    EXPECT_EQ(0u, a.FileDate(0));
    EXPECT_EQ(0u, a.FileDate(1));

    // Read back by the independent reader: header, records and data.
    Bytes file = ReadAll(arc);
    Layout l = ReadPACK(file);
    ASSERT_TRUE(l.ok);
    // The data is 5 + 70 = 75 bytes, which puts the directory at 87. Two records of 64 bytes then
    // end the file at 215.
    EXPECT_EQ(12u + 75, l.dirpos);
    ASSERT_EQ(2u, l.entries.size());
    EXPECT_EQ(std::string(56, 'L'), l.entries[0].name);
    EXPECT_EQ(12u, l.entries[0].start);
    EXPECT_EQ(17u, l.entries[1].start);
    EXPECT_EQ(Content(70, 2), MemberBytes(file, l.entries[1]));
    EXPECT_EQ(12u + 75 + 128, file.size());
    EXPECT_TRUE(SameAsFile(a));
}

TEST(ArchPAK, ForeignPaksOpenListAndRead) {
    // Data out of directory order, names with directory parts, directory before or after the data.
    const std::vector<size_t> orders[] = {{3, 1, 0, 2}, {0, 1, 2, 3}, {2, 3, 0, 1}};
    // Each of the three data orders is tried with the directory on either side of the data, six
    // archives in all.
    for (bool dirFirst : {false, true}) {
        for (const std::vector<size_t>& order : orders) {
            TempDir t;
            std::string arc = t / "pak0.pak";
            std::vector<PakMember> m = Sample();
            // The order list changes only where the data lies. The directory keeps the order of m,
            // which is why index i is compared with m[i] below.
            WriteFile(arc, WritePak(m, order, dirFirst));
            EXPECT_EQ(ZOKArchive::ARCH_PAK, ZOKArchive::FindArchiveFormat(arc.c_str()));
            ZOKArchive* a = ZOKArchive::OpenArchive(arc.c_str());
            ASSERT_NE(nullptr, a);
            ASSERT_EQ(m.size(), a->NbFiles());
            for (unsigned i = 0; i < m.size(); ++i) {
                EXPECT_EQ(m[i].name, a->FileName(i));
                EXPECT_EQ(m[i].data.size(), a->FileSize(i));
                EXPECT_EQ(0u, a->FileDate(i));
                // Only members with data are read back; for the empty one the name, size and date
                // checks have to do.
                if (!m[i].data.empty()) {
                    EXPECT_EQ(m[i].data, ReadMember(*a, i)) << m[i].name;
                }
            }
            // The directory position is the end of the last member's data.
            EXPECT_EQ(ReadAll(arc).size() - (dirFirst ? 0 : 64 * m.size()), static_cast<ZOKArchPAK*>(a)->DirPosition());
            // A name read from a PAK keeps its directory part and is looked up whole. AddFile and
            // RenameFile, in contrast, store the last path part only.
            EXPECT_EQ(0, a->FindFile("maps/e1m1.bsp"));
            EXPECT_EQ(-1, a->FindFile("e1m1.bsp"));
            ZOKResFile* f = a->OpenFile("gfx.wad");
            ASSERT_NE(nullptr, f);
            EXPECT_EQ(m[3].data, ReadStream(f));
            delete f;
            delete a;
        }
    }
}

TEST(ArchPAK, AddingToAPakWithItsDirectoryFirstAppendsAfterTheData) {
    TempDir t;
    std::string arc = t / "front.pak";
    std::vector<PakMember> m = Sample();
    WriteFile(arc, WritePak(m, {0, 1, 2, 3}, true));
    size_t before = ReadAll(arc).size();
    ZOKArchPAK a;
    ASSERT_TRUE(a.Open(arc.c_str()));
    // The position comes from where the data ends, not from the header's directory offset, which
    // here is near the front. A new directory written at the old offset would leave no room for a
    // fifth record before the data.
    EXPECT_EQ(before, a.DirPosition());
    std::string src = t / "new.txt";
    WriteFile(src, Content(9, 9));
    ASSERT_EQ(4, a.AddFile(src.c_str(), nullptr));
    EXPECT_EQ(before, Start(a, 4));
    Bytes file = ReadAll(arc);
    Layout l = ReadPACK(file);
    ASSERT_TRUE(l.ok);
    // The nine new bytes start at the old end of the file, and the new directory follows them.
    EXPECT_EQ(before + 9, l.dirpos);
    ASSERT_EQ(5u, l.entries.size());
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(m[i].data, MemberBytes(file, l.entries[i]));
    EXPECT_EQ(Content(9, 9), MemberBytes(file, l.entries[4]));
    EXPECT_TRUE(SameAsFile(a));
    // Its members do not tile the file from offset 12, so a rebuild is refused.
    EXPECT_FALSE(a.RemoveFile(0));
    // The refusal comes before anything is written, so the file still matches the copy taken after
    // the add.
    EXPECT_EQ(file, ReadAll(arc));
    EXPECT_EQ(5u, a.NbFiles());
}

TEST(ArchPAK, RebuildingMembersOutOfOrderIsRefusedAndTouchesNothing) {
    TempDir t;
    std::string arc = t / "mixed.pak";
    // With this data order member 3 starts at 12, member 1 at 1012, member 0 at 1029 and member 2
    // at 1329. Read in directory order the starts go back and forth, which a rebuild does not
    // accept.
    WriteFile(arc, WritePak(Sample(), {3, 1, 0, 2}, false));
    Bytes before = ReadAll(arc);
    ZOKArchPAK a;
    ASSERT_TRUE(a.Open(arc.c_str()));
    std::string src = t / "src";
    WriteFile(src, Content(3, 3));
    EXPECT_FALSE(a.RemoveFile(1));
    EXPECT_FALSE(a.UpdateFile(0, src.c_str()));
    EXPECT_EQ(before, ReadAll(arc));
    EXPECT_EQ(4u, a.NbFiles());
    // A refused update must leave the entry in memory alone too: the size is still 300, not the 3
    // of the new source.
    EXPECT_EQ(300u, a.FileSize(0));
    // Run is true when grep finds a match, so this asserts that no temporary file is left beside
    // the archive.
    EXPECT_FALSE(zoktest::Run("ls '" + t.Path() + "' | grep -q ZOKARCH"));
    // The same members in directory order are rebuilt.
    WriteFile(arc, WritePak(Sample(), {0, 1, 2, 3}, false));
    // Reopening is needed because the object still holds the starts of the mixed file that was
    // just overwritten.
    ASSERT_TRUE(a.Open(arc.c_str()));
    EXPECT_TRUE(a.RemoveFile(1));
    EXPECT_TRUE(SameAsFile(a));
}

TEST(ArchPAK, OpenChecksTheDirectoryInSixtyFourBits) {
    // Builds a header of offset and length with pad zero bytes behind it, so the file is 12 + pad
    // bytes long.
    auto header = [](uint32_t off, uint32_t len, size_t pad) {
        Bytes b = {'P', 'A', 'C', 'K'};
        Put32(b, off);
        Put32(b, len);
        b.resize(b.size() + pad, 0);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
        unsigned count;
    };
    // In 32 bits 16 + 0xFFFFFFF0 wraps to 0 and would pass for a directory inside the file. 12 +
    // 65 = 77 misses the 76-byte file by one. A length of 100 holds one 64-byte record, and the 36
    // bytes left over are ignored.
    const Case cases[] = {
        {"offset 16, length 0xFFFFFFF0", header(16, 0xFFFFFFF0u, 100), false, 0},
        {"offset past the end", header(200, 0, 100), false, 0},
        {"directory one byte past the end", header(12, 65, 64), false, 0},
        {"length 100 gives one entry", header(12, 100, 100), true, 1},
        {"offset 0, no lower bound", header(0, 0, 0), true, 0},
        {"signature only", Bytes{'P', 'A', 'C', 'K'}, true, 0},
        {"three bytes", Bytes{'P', 'A', 'C'}, false, 0},
        {"wrong signature", Bytes{'P', 'A', 'C', 'X', 12, 0, 0, 0, 0, 0, 0, 0}, false, 0},
    };
    TempDir t;
    for (const Case& c : cases) {
        std::string p = t / "c.pak";
        WriteFile(p, c.bytes);
        ZOKArchPAK a;
        EXPECT_EQ(c.opens, a.Open(p.c_str())) << c.what;
        EXPECT_EQ(c.count, a.NbFiles()) << c.what;
        // Whatever offset the header gives, an archive without members puts its next member at 12,
        // right after the header.
        if (c.opens && c.count == 0) {
            EXPECT_EQ(12u, a.DirPosition()) << c.what;
        }
    }
}

TEST(ArchPAK, LongNamesAndHugeMembers) {
    TempDir t;
    Bytes b = {'P', 'A', 'C', 'K'};
    Put32(b, 12);
    // 128 bytes are two records of 64: 56 of name, then start and size.
    Put32(b, 128);
    Bytes full(56, 'z');  // no terminator
    b.insert(b.end(), full.begin(), full.end());
    Put32(b, 12);
    Put32(b, 0);
    Bytes none(56, 0);
    b.insert(b.end(), none.begin(), none.end());
    Put32(b, 0xFFFFFF00u);  // start + size passes 32 bits
    Put32(b, 0x200);
    std::string arc = t / "odd.pak";
    WriteFile(arc, b);
    ZOKArchPAK a;
    ASSERT_TRUE(a.Open(arc.c_str()));
    ASSERT_EQ(2u, a.NbFiles());
    EXPECT_EQ(std::string(56, 'z'), a.FileName(0));
    ASSERT_NE(nullptr, a.FileName(1));
    EXPECT_STREQ("", a.FileName(1));
    // The second member ends at 0xFFFFFF00 + 0x200 = 0x100000100. The position stops at the
    // largest 32-bit value; wrapped to 0x100 it would look like a usable offset.
    EXPECT_EQ(0xFFFFFFFFu, a.DirPosition());
    EXPECT_EQ(nullptr, a.OpenResFile(1));  // lies outside the file
    // Nothing can follow a member that ends past 4 GiB.
    std::string src = t / "s";
    WriteFile(src, Content(4, 4));
    EXPECT_EQ(-1, a.AddFile(src.c_str(), nullptr));
    // A rename has to write the directory at that same position, so it is refused like the add.
    EXPECT_FALSE(a.RenameFile(0, "x"));
    EXPECT_EQ(b, ReadAll(arc));
}

TEST(ArchPAK, UpdateMovesOnlyTheLaterStarts) {
    TempDir t;
    ZOKArchPAK a;
    std::string arc = t / "u.pak";
    ASSERT_TRUE(a.Create(arc.c_str()));
    // Sizes 10, 20 and 30 give starts 12, 22 and 42, with the directory at 72.
    for (unsigned i = 0; i < 3; ++i) {
        std::string s = t / ("s" + std::to_string(i));
        WriteFile(s, Content(10 * (i + 1), i));
        ASSERT_EQ((int)i, a.AddFile(s.c_str(), nullptr));
    }
    std::string bigger = t / "bigger";
    WriteFile(bigger, Content(50, 7));
    ASSERT_TRUE(a.UpdateFile(1, bigger.c_str()));
    // Member 1 grows from 20 to 50 bytes but keeps its start. Member 2 and the directory move up
    // by 30, to 72 and 102.
    EXPECT_EQ(22u, Start(a, 1));
    EXPECT_EQ(72u, Start(a, 2));
    EXPECT_EQ(0u, a.FileDate(1));
    EXPECT_EQ(102u, a.DirPosition());
    EXPECT_EQ(Content(50, 7), ReadMember(a, 1));
    EXPECT_EQ(Content(30, 2), ReadMember(a, 2));
    EXPECT_TRUE(SameAsFile(a));
    ASSERT_TRUE(a.RenameFile(2, "third"));
    // Removing member 0 lowers the later indexes by one, so "third" is found at 1 from here on.
    ASSERT_TRUE(a.RemoveFile(0));
    EXPECT_STREQ("third", a.FileName(1));
    EXPECT_EQ(Content(30, 2), ReadMember(a, 1));
    EXPECT_TRUE(SameAsFile(a));
}

TEST(ArchPAK, ExtractAllSkipsNamesLeavingTheDirectory) {
    TempDir t;
    // Names that climb out, are absolute, pass through a link or end in a separator, mixed with
    // two harmless ones. Those two show that a skipped name does not stop the members after it.
    std::vector<PakMember> m = {{"../x", Content(5, 1)},          {"/tmp/abs", Content(5, 2)},
                                {"maps/e1m1.bsp", Content(7, 3)}, {"a/../../y", Content(5, 4)},
                                {"ok.txt", Content(6, 5)},        {"link/z", Content(5, 6)},
                                {"dir/", Content(5, 7)},          {"linked.txt", Content(5, 8)}};
    std::string arc = t / "evil.pak";
    WriteFile(arc, WritePak(m, {0, 1, 2, 3, 4, 5, 6, 7}, false));
    ZOKArchPAK a;
    ASSERT_TRUE(a.Open(arc.c_str()));
    std::string out = t / "out";
    ASSERT_EQ(0, mkdir(out.c_str(), 0755));
    ASSERT_EQ(0, mkdir((t / "elsewhere").c_str(), 0755));
    // Through this link "link/z" would be written as elsewhere/z, outside out, although the name
    // itself has no ".." in it.
    ASSERT_EQ(0, symlink((t / "elsewhere").c_str(), (out + "/link").c_str()));
    // A link in place of the member's own file is not followed either.
    ASSERT_EQ(0, symlink((t / "elsewhere/linked.txt").c_str(), (out + "/linked.txt").c_str()));
    // Skipped members do not count as failures: the call still returns true.
    EXPECT_TRUE(a.ExtractAll(out.c_str()));
    EXPECT_EQ(Content(6, 5), ReadAll(out + "/ok.txt"));
    // No maps subdirectory: the member is not extracted and none is made.
    EXPECT_FALSE(zoktest::Run("test -e '" + out + "/maps'"));
    // Seen from out, both "../x" and "a/../../y" lead to the parent, so x and y are looked for
    // directly in the temporary directory.
    EXPECT_FALSE(zoktest::Run("test -e '" + t / "x" + "'"));
    EXPECT_FALSE(zoktest::Run("test -e '" + t / "y" + "'"));
    EXPECT_FALSE(zoktest::Run("test -e '" + t / "elsewhere/z" + "'"));
    EXPECT_FALSE(zoktest::Run("test -e '" + t / "elsewhere/linked.txt" + "'"));
    EXPECT_FALSE(zoktest::Run("test -e /tmp/abs"));
    // Once the subdirectory exists the same call extracts the member it skipped before, and it
    // also writes over the ok.txt of the first pass.
    ASSERT_EQ(0, mkdir((out + "/maps").c_str(), 0755));
    EXPECT_TRUE(a.ExtractAll(out.c_str()));
    EXPECT_EQ(Content(7, 3), ReadAll(out + "/maps/e1m1.bsp"));
    EXPECT_FALSE(zoktest::Run("test -e '" + t / "elsewhere/z" + "'"));
    // A member named like the archive in its own directory is refused, not truncated.
    std::vector<PakMember> self = {{"self.pak", Content(5, 1)}};
    std::string selfArc = t / "self.pak";
    WriteFile(selfArc, WritePak(self, {0}, false));
    Bytes before = ReadAll(selfArc);
    ZOKArchPAK s;
    ASSERT_TRUE(s.Open(selfArc.c_str()));
    // Extracting into the archive's own directory makes the member's target the open archive
    // itself. Opening that for writing would destroy the data still to be read.
    EXPECT_TRUE(s.ExtractAll(t.Path().c_str()));
    EXPECT_EQ(before, ReadAll(selfArc));
}
