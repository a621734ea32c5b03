// The native archive format and the archive base operations.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "archtest.h"

using namespace archtest;
using zoktest::ReadAll;
using zoktest::TempDir;

namespace {

// The directory part of name is made first, so "dir/sub/x.png" works in an empty TempDir. An mtime
// of 0 leaves the file with its time of writing, which suits tests that don't look at dates.
std::string MakeSource(const TempDir& t, const std::string& name, size_t size, unsigned seed, time_t mtime = 0) {
    std::string p = t / name;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) zoktest::Run("mkdir -p '" + t / name.substr(0, slash) + "'");
    WriteFile(p, Content(size, seed));
    // The time is set after the content, because writing the file would move its modification time
    // again.
    if (mtime) {
        struct utimbuf u = {mtime, mtime};
        utime(p.c_str(), &u);
    }
    return p;
}

// A fresh native archive holding members of the given sizes, named m0, m1, ...
std::string MakeArchive(const TempDir& t, ZOKArchZOK& a, const std::vector<size_t>& sizes) {
    std::string arc = t / "test.zok";
    EXPECT_TRUE(a.Create(arc.c_str()));
    for (size_t i = 0; i < sizes.size(); ++i) {
        // Member i has content seed i + 1 and date 1000000 + i. That is why later tests expect
        // Content(20, 2) and date 1000001 for m1 in an archive made from {10, 20, 30}.
        std::string src = MakeSource(t, "m" + std::to_string(i), sizes[i], (unsigned)i + 1, 1000000 + (time_t)i);
        EXPECT_EQ((int)i, a.AddFile(src.c_str(), nullptr));
    }
    return arc;
}

// Runs fn with the log going to a file and the level at atLevel, and returns what was logged.
// Callers pass the same TempDir several times and compare the whole text, so they rely on an
// earlier capture not showing up in a later one.
std::string CaptureLog(const std::function<void()>& fn, const TempDir& t, unsigned atLevel = 100) {
    std::string path = t / "log.txt";
    unsigned level = ZOK::GetLogLevel();
    ZOK::SetLogLevel(atLevel);
    ZOK::SetLogTarget(2, path.c_str());
    fn();
    // Closing comes before ReadAll, so that lines still held in a buffer are in the file when it
    // is read. The caller's level is then put back, or it would leak into the tests that follow.
    ZOK::CloseLog();
    ZOK::SetLogLevel(level);
    Bytes b = ReadAll(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(ArchZOK, CreateWritesEmptyHeaderAndRefusesExistingPath) {
    TempDir t;
    ZOKArchZOK a;
    std::string arc = t / "new.zok";
    ASSERT_TRUE(a.Create(arc.c_str()));
    // An empty archive is the bare 12-byte header: signature, directory position 12 in
    // little-endian order and count 0. The directory would start right behind the header, and with
    // no records the file ends there.
    Bytes want = {'Z', 'O', 'K', 'A', 12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(want, ReadAll(arc));
    EXPECT_EQ(0u, a.NbFiles());
    EXPECT_EQ(12u, a.DirPosition());
    EXPECT_STREQ(arc.c_str(), a.Name());
    EXPECT_STREQ("ZOK Archive v1.00", a.FormatInfo());

    // An existing file, or a link to a missing one, is never written.
    std::string other = t / "other";
    WriteFile(other, Bytes{1, 2, 3});
    ZOKArchZOK b;
    EXPECT_FALSE(b.Create(other.c_str()));
    EXPECT_EQ((Bytes{1, 2, 3}), ReadAll(other));
    ASSERT_EQ(0, symlink((t / "nowhere").c_str(), (t / "link").c_str()));
    EXPECT_FALSE(b.Create((t / "link").c_str()));
    // The false result alone is not enough here: opening a dangling link for creation can create
    // its target, so the target is checked too.
    EXPECT_FALSE(zoktest::Run("test -e '" + t / "nowhere" + "'"));
    EXPECT_FALSE(b.Create(nullptr));
    EXPECT_FALSE(b.Create(""));
}

// The same object holds a good archive throughout. A failed Open must therefore parse and check
// the new file before it gives up the old name and entries.
TEST(ArchZOK, OpenRejectsHeadersThatDoNotFitAndKeepsTheOpenArchive) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Builds a 12-byte header followed by pad zero bytes. One record takes 44 bytes, so position
    // 12, count 1 and pad 44 would fit exactly in 56 bytes, while pad 43 is one byte short.
    auto header = [](uint32_t dirpos, uint32_t count, size_t pad) {
        Bytes b = {'Z', 'O', 'K', 'A'};
        Put32(b, dirpos);
        Put32(b, count);
        b.resize(b.size() + pad, 0);
        return b;
    };
    // Several cases would pass a careless check. Position 11 plus 44 is 55 and lies within the 56
    // bytes, so the lower bound of 12 must reject it. In 32 bits, 0x5D1745D2 * 44 wraps to 24, and
    // 0xFFFFFFF0 + 44 wraps to 28; both results would seem to fit, so the sums need 64 bits.
    const Case cases[] = {
        {"empty file", Bytes()},
        {"three signature bytes", Bytes{'Z', 'O', 'K'}},
        {"wrong signature", Bytes{'Z', 'O', 'K', 'B', 12, 0, 0, 0, 0, 0, 0, 0}},
        {"directory position 11", header(11, 1, 44)},
        {"directory one byte past the end", header(12, 1, 43)},
        {"directory position past the end", header(1000, 1, 44)},
        {"count overflowing 44 * count", header(12, 0xFFFFFFFFu, 44)},
        {"count wrapping to a small size", header(12, 0x5D1745D2u, 44)},
        {"directory position near 4 GiB", header(0xFFFFFFF0u, 1, 44)},
    };
    TempDir t;
    ZOKArchZOK a;
    std::string good = MakeArchive(t, a, {5, 7});
    for (const Case& c : cases) {
        std::string p = t / "bad.zok";
        WriteFile(p, c.bytes);
        EXPECT_FALSE(a.Open(p.c_str())) << c.what;
        EXPECT_STREQ(good.c_str(), a.Name()) << c.what;
        EXPECT_EQ(2u, a.NbFiles()) << c.what;
    }
    // Paths that can't be opened at all must also leave the two members loaded.
    EXPECT_FALSE(a.Open((t / "missing").c_str()));
    EXPECT_FALSE(a.Open(nullptr));
    EXPECT_FALSE(a.Open(""));
    EXPECT_EQ(2u, a.NbFiles());
}

TEST(ArchZOK, EmptyHeadersOpenAndTheNextMemberGoesAtTwelve) {
    TempDir t;
    const Bytes cases[] = {
        Bytes{'Z', 'O', 'K', 'A'},                                // values that cannot be read count as 0
        Bytes{'Z', 'O', 'K', 'A', 0xEE, 0xEE, 0, 0, 0, 0, 0, 0},  // count 0, any directory position
    };
    // The second header gives directory position 0xEEEE, or 61166, far past its 12 bytes. With a
    // count of 0 that value is not used, and both headers end up with position 12.
    for (const Bytes& b : cases) {
        std::string arc = t / "e.zok";
        WriteFile(arc, b);
        ZOKArchZOK a;
        ASSERT_TRUE(a.Open(arc.c_str()));
        EXPECT_EQ(0u, a.NbFiles());
        EXPECT_EQ(12u, a.DirPosition());
        std::string src = MakeSource(t, "x", 9, 3);
        ASSERT_EQ(0, a.AddFile(src.c_str(), nullptr));
        EXPECT_EQ(12u, static_cast<ArchiveEntry*>(a.GetItem(0))->start);
        Layout l = ReadLayout(arc);
        ASSERT_TRUE(l.ok);
        ASSERT_EQ(1u, l.entries.size());
        EXPECT_EQ(12u, l.entries[0].start);
        // Nine bytes stored at 12 put the directory at 21. The position is read back with
        // ReadLayout, so it is the stored header that is checked and not just the object's memory.
        EXPECT_EQ(21u, l.dirpos);
        EXPECT_EQ(Content(9, 3), ReadMember(a, 0));
    }
}

TEST(ArchZOK, AddFileStoresNamesSizesStartsAndDates) {
    TempDir t;
    ZOKArchZOK a;
    std::string arc = t / "a.zok";
    ASSERT_TRUE(a.Create(arc.c_str()));
    std::string s1 = MakeSource(t, "dir/sub/x.png", 100, 1, 1234567);
    // Forty characters don't fit the 32-byte name field. The stored name is cut to 31, which
    // leaves room for a terminator. This member is also the empty one.
    std::string s2 = MakeSource(t, std::string(40, 'n'), 0, 2, 7654321);
    std::string s3 = MakeSource(t, "three", 33, 3, 1111111);
    EXPECT_EQ(0, a.AddFile(s1.c_str(), nullptr));
    EXPECT_EQ(1, a.AddFile(s2.c_str(), nullptr));
    // Both kinds of slash separate path parts, so "some/where\named" is stored as "named".
    EXPECT_EQ(2, a.AddFile(s3.c_str(), "some/where\\named"));
    EXPECT_EQ(3, a.AddFile(s3.c_str(), nullptr));  // the same name twice makes two members
    // Nothing is left after the last separator, and such an empty name is refused. The refused
    // calls from here on must add no entry, which the count of 4 below confirms.
    EXPECT_EQ(-1, a.AddFile(s3.c_str(), "ends/"));
    EXPECT_EQ(-1, a.AddFile(s3.c_str(), "ends\\"));
    EXPECT_EQ(-1, a.AddFile((t / "missing").c_str(), nullptr));
    EXPECT_EQ(-1, a.AddFile(nullptr, nullptr));
    EXPECT_EQ(-1, a.AddFile("", nullptr));

    ASSERT_EQ(4u, a.NbFiles());
    EXPECT_STREQ("x.png", a.FileName(0));
    EXPECT_STREQ(std::string(31, 'n').c_str(), a.FileName(1));
    EXPECT_STREQ("named", a.FileName(2));
    EXPECT_STREQ("three", a.FileName(3));
    EXPECT_EQ(1234567u, a.FileDate(0));
    EXPECT_EQ(7654321u, a.FileDate(1));
    // The empty member starts where the next one does.
    EXPECT_EQ(112u, a.GetItem(1) ? static_cast<ArchiveEntry*>(a.GetItem(1))->start : 0u);
    // The first member fills 12 to 111, so the empty one starts at 112. It takes no room, and the
    // third member starts at 112 as well.
    EXPECT_EQ(112u, static_cast<ArchiveEntry*>(a.GetItem(2))->start);
    EXPECT_EQ(100u + 33 + 33, a.TotalSize());
    // The directory follows the 166 data bytes: 12 + 166 = 178. Four records of 44 bytes then
    // bring the file to 354 bytes.
    EXPECT_EQ(12u + 166, a.DirPosition());
    EXPECT_TRUE(SameAsFile(a));

    // The stored bytes are parsed with ReadZOKA, so a mistake that AddFile and Open had in common
    // would still show up here.
    Bytes file = ReadAll(arc);
    Layout l = ReadZOKA(file);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(Content(100, 1), MemberBytes(file, l.entries[0]));
    EXPECT_EQ(Content(33, 3), MemberBytes(file, l.entries[3]));
    EXPECT_EQ(file.size(), 12u + 166 + 4 * 44);
    EXPECT_EQ(Content(100, 1), ReadMember(a, 0));
    EXPECT_EQ(nullptr, a.OpenResFile(4));  // index equal to the count

    // A second object sees the same directory.
    ZOKArchZOK b;
    ASSERT_TRUE(b.Open(arc.c_str()));
    ASSERT_EQ(4u, b.NbFiles());
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_STREQ(a.FileName(i), b.FileName(i));
        EXPECT_EQ(a.FileSize(i), b.FileSize(i));
        EXPECT_EQ(a.FileDate(i), b.FileDate(i));
    }
}

TEST(ArchZOK, NameFieldsAreCutAndEmptyNamesStayEmptyText) {
    TempDir t;
    Bytes b = {'Z', 'O', 'K', 'A'};
    Put32(b, 12);
    Put32(b, 2);
    // All 32 bytes of the field are used, so a reader that looked for a terminator would run on
    // into the size. The name has to come back as 31 characters.
    Bytes rec(32, 'q');  // no terminator at all
    // Fields follow the name in the order size, start, date. Both members are empty and start at
    // 12, where the directory also begins, so the file needs no data at all.
    b.insert(b.end(), rec.begin(), rec.end());
    Put32(b, 0);
    Put32(b, 12);
    Put32(b, 5);
    Bytes none(32, 0);  // empty name
    b.insert(b.end(), none.begin(), none.end());
    Put32(b, 0);
    Put32(b, 12);
    Put32(b, 6);
    std::string arc = t / "n.zok";
    WriteFile(arc, b);
    ZOKArchZOK a;
    ASSERT_TRUE(a.Open(arc.c_str()));
    ASSERT_EQ(2u, a.NbFiles());
    EXPECT_STREQ(std::string(31, 'q').c_str(), a.FileName(0));
    ASSERT_NE(nullptr, a.FileName(1));
    EXPECT_STREQ("", a.FileName(1));
    // An empty name is a real key for the lookup, unlike a null one, and finds the second record.
    EXPECT_EQ(1, a.FindFile(""));
    EXPECT_EQ(5u, a.FileDate(0));
}

TEST(ArchZOK, FindFileIsExactAndTheEarlierDuplicateWins) {
    TempDir t;
    ZOKArchZOK a;
    MakeArchive(t, a, {});
    std::string up = MakeSource(t, "README.TXT", 3, 1);
    std::string low = MakeSource(t, "lower/readme.txt", 4, 2);
    ASSERT_EQ(0, a.AddFile(up.c_str(), nullptr));
    ASSERT_EQ(1, a.AddFile(low.c_str(), nullptr));
    ASSERT_EQ(2, a.AddFile(up.c_str(), nullptr));
    EXPECT_EQ(0, a.FindFile("README.TXT"));
    EXPECT_EQ(1, a.FindFile("readme.txt"));
    // A spelling that matches neither stored name in case finds nothing; there is no fallback to a
    // comparison that ignores case.
    EXPECT_EQ(-1, a.FindFile("Readme.txt"));
    EXPECT_EQ(-1, a.FindFile(nullptr));
    ZOKResFile* f = a.OpenFile("readme.txt");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(Content(4, 2), ReadStream(f));
    delete f;
    EXPECT_EQ(nullptr, a.OpenFile("nothing"));

    // The index follows every edit.
    ASSERT_TRUE(a.RenameFile(0, "first"));
    EXPECT_EQ(2, a.FindFile("README.TXT"));
    EXPECT_EQ(0, a.FindFile("first"));
    // Removing entry 0 moves the later ones down by one: "readme.txt" goes from 1 to 0 and
    // "README.TXT" from 2 to 1. Stale index values would still point at the old places.
    ASSERT_TRUE(a.RemoveFile(0));
    EXPECT_EQ(-1, a.FindFile("first"));
    EXPECT_EQ(1, a.FindFile("README.TXT"));
    EXPECT_EQ(0, a.FindFile("readme.txt"));
}

TEST(ArchZOK, RemoveFileKeepsTheOtherMembers) {
    TempDir t;
    ZOKArchZOK a;
    std::string arc = MakeArchive(t, a, {10, 20, 30});
    ASSERT_TRUE(a.RemoveFile(0));
    ASSERT_EQ(2u, a.NbFiles());
    EXPECT_STREQ("m1", a.FileName(0));
    // The members started at 12, 22 and 42. Without the 10 bytes of m0 they close up to 12 and 32,
    // and the directory moves from 72 to 62.
    EXPECT_EQ(12u, static_cast<ArchiveEntry*>(a.GetItem(0))->start);
    EXPECT_EQ(32u, static_cast<ArchiveEntry*>(a.GetItem(1))->start);
    EXPECT_EQ(62u, a.DirPosition());
    EXPECT_EQ(Content(20, 2), ReadMember(a, 0));
    EXPECT_EQ(Content(30, 3), ReadMember(a, 1));
    EXPECT_TRUE(SameAsFile(a));
    EXPECT_EQ(62u + 2 * 44, ReadAll(arc).size());
    // A rebuild carries the dates over with the members and does not stamp them with the current
    // time.
    EXPECT_EQ(1000001u, a.FileDate(0));

    // Taking index 1 first leaves one entry at index 0, and the third call finds an empty archive
    // and fails. The file is then back to the 12 bytes that Create writes.
    ASSERT_TRUE(a.RemoveFile(1));
    ASSERT_TRUE(a.RemoveFile(0));
    EXPECT_FALSE(a.RemoveFile(0));
    Bytes want = {'Z', 'O', 'K', 'A', 12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(want, ReadAll(arc));
    EXPECT_EQ(12u, a.DirPosition());
    // No temporary is left beside the archive.
    EXPECT_FALSE(zoktest::Run("ls '" + t.Path() + "' | grep -q ZOKARCH"));
}

TEST(ArchZOK, UpdateFileShiftsLaterMembersAndTakesTheNewDate) {
    TempDir t;
    ZOKArchZOK a;
    std::string arc = MakeArchive(t, a, {10, 20, 30});
    std::string longer = MakeSource(t, "longer", 45, 9, 2000000);
    // The entry keeps its place and its name m1; size, date and content come from the new source.
    ASSERT_TRUE(a.UpdateFile(1, longer.c_str()));
    EXPECT_STREQ("m1", a.FileName(1));
    EXPECT_EQ(45u, a.FileSize(1));
    EXPECT_EQ(2000000u, a.FileDate(1));
    EXPECT_EQ(22u, static_cast<ArchiveEntry*>(a.GetItem(1))->start);
    // The new member runs from 22 to 66, so m2 moves from 42 to 67 and the directory goes to 67 +
    // 30 = 97.
    EXPECT_EQ(67u, static_cast<ArchiveEntry*>(a.GetItem(2))->start);
    EXPECT_EQ(97u, a.DirPosition());
    EXPECT_EQ(Content(10, 1), ReadMember(a, 0));
    EXPECT_EQ(Content(45, 9), ReadMember(a, 1));
    EXPECT_EQ(Content(30, 3), ReadMember(a, 2));
    EXPECT_TRUE(SameAsFile(a));

    std::string empty = MakeSource(t, "empty", 0, 1);
    // Shrinking a member to nothing is allowed. The last one still starts at 67, and the directory
    // now starts there too.
    ASSERT_TRUE(a.UpdateFile(2, empty.c_str()));
    EXPECT_EQ(0u, a.FileSize(2));
    EXPECT_EQ(67u, a.DirPosition());
    EXPECT_TRUE(SameAsFile(a));
    // Index 3 equals the count and is already out of range. These failed updates must leave file
    // and memory in agreement.
    EXPECT_FALSE(a.UpdateFile(3, empty.c_str()));
    EXPECT_FALSE(a.UpdateFile(0, (t / "missing").c_str()));
    EXPECT_FALSE(a.UpdateFile(0, nullptr));
    EXPECT_TRUE(SameAsFile(a));
}

TEST(ArchZOK, RenameFileRewritesTheDirectoryInPlace) {
    TempDir t;
    ZOKArchZOK a;
    std::string arc = MakeArchive(t, a, {10, 20});
    // A new name is treated like one given to AddFile: "path/to/" is dropped and the forty letters
    // are cut to 31.
    EXPECT_TRUE(a.RenameFile(1, ("path/to/" + std::string(40, 'r')).c_str()));
    EXPECT_STREQ(std::string(31, 'r').c_str(), a.FileName(1));
    EXPECT_FALSE(a.RenameFile(2, "x"));
    // Names that are empty, null or end in a separator leave nothing to store. Member 0 must still
    // be called m0 after these refusals.
    EXPECT_FALSE(a.RenameFile(0, ""));
    EXPECT_FALSE(a.RenameFile(0, nullptr));
    EXPECT_FALSE(a.RenameFile(0, "dir/"));
    EXPECT_STREQ("m0", a.FileName(0));
    EXPECT_TRUE(SameAsFile(a));
    EXPECT_EQ(Content(20, 2), ReadMember(a, 1));
}

TEST(ArchZOK, ExtractFileRefusesTheArchiveItself) {
    TempDir t;
    ZOKArchZOK a;
    std::string arc = MakeArchive(t, a, {10, 20});
    Bytes before = ReadAll(arc);
    EXPECT_FALSE(a.ExtractFile(0, arc.c_str()));
    // A hard link and a symbolic link have other paths but lead to the same file, so comparing
    // names would not be enough. Writing through either would destroy the data being extracted.
    ASSERT_EQ(0, link(arc.c_str(), (t / "hard").c_str()));
    EXPECT_FALSE(a.ExtractFile(0, (t / "hard").c_str()));
    ASSERT_EQ(0, symlink(arc.c_str(), (t / "soft").c_str()));
    EXPECT_FALSE(a.ExtractFile(0, (t / "soft").c_str()));
    EXPECT_FALSE(a.CopyFile("m0", arc.c_str()));
    EXPECT_EQ(before, ReadAll(arc));

    std::string out = t / "out";
    // The old content is 500 bytes and the member 20, so a target that was not truncated would
    // keep 480 stale bytes and fail the comparison.
    WriteFile(out, Content(500, 5));  // replaced, not merged
    EXPECT_TRUE(a.ExtractFile(1, out.c_str()));
    EXPECT_EQ(Content(20, 2), ReadAll(out));
    EXPECT_TRUE(a.CopyFile("m0", out.c_str()));
    EXPECT_EQ(Content(10, 1), ReadAll(out));
    EXPECT_FALSE(a.CopyFile("none", out.c_str()));
    EXPECT_FALSE(a.ExtractFile(2, out.c_str()));
    EXPECT_FALSE(a.ExtractFile(0, ""));
    EXPECT_FALSE(a.ExtractFile(0, (t / "no/such/dir").c_str()));
}

TEST(ArchZOK, ExtractAllWritesOnlyBelowItsDirectory) {
    TempDir t;
    ZOKArchZOK a;
    // The third member is empty, and it must still produce a file.
    MakeArchive(t, a, {10, 20, 0});
    ASSERT_EQ(0, mkdir((t / "out").c_str(), 0755));
    EXPECT_TRUE(a.ExtractAll((t / "out").c_str()));
    EXPECT_EQ(Content(10, 1), ReadAll(t / "out/m0"));
    EXPECT_EQ(Content(20, 2), ReadAll(t / "out/m1"));
    EXPECT_EQ(0u, ReadAll(t / "out/m2").size());
    // Reading zero bytes does not by itself prove that the file exists, so its presence is tested
    // separately.
    EXPECT_TRUE(zoktest::Run("test -f '" + t / "out/m2" + "'"));
    ASSERT_EQ(0, mkdir((t / "out2").c_str(), 0755));
    // A directory given with a trailing slash must give the same result as one without.
    EXPECT_TRUE(a.ExtractAll((t / "out2/").c_str()));
    EXPECT_EQ(ReadAll(t / "out/m1"), ReadAll(t / "out2/m1"));
    EXPECT_FALSE(a.ExtractAll((t / "missing").c_str()));
    // An existing path is not sufficient: out/m0 is a regular file, so nothing can be placed below
    // it.
    EXPECT_FALSE(a.ExtractAll((t / "out/m0").c_str()));
    EXPECT_FALSE(a.ExtractAll(nullptr));
}

TEST(ArchZOK, PrintContentAndPrintInfo) {
    TempDir t;
    ZOKArchZOK a;
    MakeArchive(t, a, {});
    EXPECT_EQ("No files in archive.\n", CaptureLog([&] { a.PrintContent(); }, t));
    std::string s = MakeSource(t, "one.txt", 1234, 1, 1000000000);
    ASSERT_EQ(0, a.AddFile(s.c_str(), nullptr));
    std::string out = CaptureLog([&] { a.PrintContent(); }, t);
    // The table prints local time, so the expected row is built with localtime_r and holds in any
    // time zone. In struct tm, months count from 0 and years from 1900, hence the + 1 and + 1900.
    time_t when = 1000000000;
    struct tm tmv;
    ASSERT_NE(nullptr, localtime_r(&when, &tmv));
    char row[200];
    snprintf(row, sizeof row, "| %-40s | %10d | %10d | %2d/%2d/%4d %2d:%02d |\n", "one.txt", 1234, 12, tmv.tm_mday,
             tmv.tm_mon + 1, tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min);
    std::string sep = "+------------------------------------------+------------+------------+------------------+\n";
    std::string want = sep +
                       "|                  Files                   |     Size   |    Start   |       Date       |\n" +
                       sep + row + sep + "  Total: 1 files, 1234 bytes.\n";
    EXPECT_EQ(want, out);
    // Both dumps are ordinary log lines: silent below level 100.
    EXPECT_EQ("", CaptureLog([&] { a.PrintContent(); }, t, 99));
    EXPECT_EQ("", CaptureLog([&] { a.PrintInfo(); }, t, 99));
    std::string info = CaptureLog([&] { a.PrintInfo(); }, t);
    // The name is padded to 40 columns: "one.txt" has 7 characters, so 33 spaces follow.
    EXPECT_EQ("Archive " + std::string(a.Name()) + " (1 entries)\n  " + "one.txt" + std::string(33, ' ') +
                  "     1234 bytes   date=1000000000   R(  0)\n\n",
              info);
}

TEST(ArchZOK, SetNameMakesRelativePathsAbsolute) {
    TempDir t;
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(t.Path().c_str()));
    ZOKArchZOK a;
    bool made = a.Create("rel.zok");
    std::string name = a.Name() ? a.Name() : "";
    // The working directory is restored before the assertions on the results. A failing ASSERT
    // returns from the test at once and would leave the whole process in a directory about to be
    // deleted.
    ASSERT_EQ(0, chdir(cwd));
    ASSERT_TRUE(made);
    EXPECT_EQ(t / "rel.zok", name);
    // Empty and null names are ignored and do not clear the name that is set.
    a.SetName("");
    a.SetName(nullptr);
    EXPECT_EQ(t / "rel.zok", std::string(a.Name()));
    // The absolute name keeps working from another working directory.
    std::string s = MakeSource(t, "s", 4, 1);
    EXPECT_EQ(0, a.AddFile(s.c_str(), nullptr));
    // Close returns the object to its empty state: no name, no entries and directory position 12.
    a.Close();
    EXPECT_EQ(nullptr, a.Name());
    EXPECT_EQ(0u, a.NbFiles());
    EXPECT_EQ(12u, a.DirPosition());
}

// Members open from the file of the archive's name: a new name reads the new file, not the shared descriptor of
// the old one.
TEST(ArchZOK, SetNameReadsMembersFromTheNewFile) {
    TempDir t;
    std::string paths[2], contents[2];
    // Both archives hold one 64-byte member "m" at the same place and differ only in content. The
    // directory loaded from the first therefore also fits the second, and the bytes read tell
    // which file was used.
    for (int i = 0; i < 2; i++) {
        TempDir src;
        ZOKArchZOK w;
        paths[i] = t / ("arc" + std::to_string(i) + ".zok");
        ASSERT_TRUE(w.Create(paths[i].c_str()));
        const std::string s = MakeSource(src, "m", 64, 1 + (unsigned)i);
        const Bytes b = ReadAll(s);
        contents[i].assign(b.begin(), b.end());
        ASSERT_EQ(0, w.AddFile(s.c_str(), nullptr));
        w.Close();
    }
    // If the two contents were equal, the test could not tell the files apart.
    ASSERT_NE(contents[0], contents[1]);
    ZOKArchZOK a;
    ASSERT_TRUE(a.Open(paths[0].c_str()));
    for (int i = 0; i < 2; i++) {
        // The second round changes the name without calling Open, after the first round has
        // already read a member and may have left a descriptor open.
        if (i) a.SetName(paths[1].c_str());
        ZOKResFile* f = a.OpenFile("m");
        ASSERT_NE(f, nullptr);
        std::string got(64, '\0');
        EXPECT_EQ(64u, f->Read(&got[0], 64));
        EXPECT_EQ(contents[i], got);
        delete f;
    }
}

namespace {

struct SortCase {
    int mode;
    std::vector<std::string> order;
};

// Lists the names in sorted order. The index of the item in slot k is the number of the entry
// shown at position k, while FileName takes an entry number and knows nothing of the order.
std::vector<std::string> SortedNames(const ZOKArchive& a) {
    std::vector<std::string> out;
    for (unsigned k = 0; k < a.NbFiles(); ++k)
        out.push_back(a.FileName(a.GetItem(k)->index));
    return out;
}

}  // namespace

TEST(ArchZOK, SortRewritesOnlyThePermutation) {
    TempDir t;
    ZOKArchZOK a;
    MakeArchive(t, a, {});
    struct Src {
        const char* name;
        size_t size;
        time_t date;
    };
    const Src srcs[] = {{"b.txt", 10, 3000000}, {"A.doc", 30, 1000000}, {"c", 20, 2000000}, {"a.txt", 10, 4000000}};
    for (const Src& s : srcs)
        ASSERT_GE(a.AddFile(MakeSource(t, s.name, s.size, 1, s.date).c_str(), nullptr), 0);
    // Names sort without regard to case, so "A.doc" precedes "a.txt". Mode 2 orders by size, with
    // the two 10-byte files in name order; adding 16 reverses all of it, ties included. Mode 3
    // goes by date. Mode 4 goes by extension, with "c" first because it has none. Mode 0 restores
    // the stored order.
    const SortCase cases[] = {
        {1, {"A.doc", "a.txt", "b.txt", "c"}}, {1 | 32, {"A.doc", "a.txt", "b.txt", "c"}},
        {2, {"a.txt", "b.txt", "c", "A.doc"}}, {2 | 16, {"A.doc", "c", "b.txt", "a.txt"}},
        {3, {"A.doc", "c", "b.txt", "a.txt"}}, {4, {"c", "A.doc", "a.txt", "b.txt"}},
        {0, {"b.txt", "A.doc", "c", "a.txt"}},
    };
    for (const SortCase& c : cases) {
        // The modes run one after another on the same object, so a result must not depend on the
        // order the previous mode left.
        a.Sort(c.mode);
        EXPECT_EQ(c.order, SortedNames(a)) << "mode " << c.mode;
        EXPECT_STREQ("b.txt", a.FileName(0)) << "entries never move";
    }
}

namespace {

// Gives Sort the signature that pthread_create asks for; arg is the archive, which must outlive
// the thread.
void* SortInThread(void* arg) {
    static_cast<ZOKArchive*>(arg)->Sort(1);
    return nullptr;
}

}  // namespace

TEST(ArchZOK, SortOfAnArchiveAlreadyInNameOrderDoesNotRecurseDeep) {
    // Stored in name order, the last-element pivot splits off one entry per step:
    // a small stack shows whether the sort recurses into the smaller part only.
    const unsigned n = 6000;
    std::vector<PakMember> members;
    char name[32];
    for (unsigned i = 0; i < n; ++i) {
        // Leading zeros make name order equal number order: "n000010" comes after "n000009",
        // whereas "n10" would come before "n9".
        snprintf(name, sizeof name, "n%06u", i);
        members.push_back({name, Bytes()});
    }
    TempDir t;
    std::string arc = t / "sorted.zok";
    WriteFile(arc, WriteZoka(members, 0));
    ZOKArchZOK a;
    ASSERT_TRUE(a.Open(arc.c_str()));
    ASSERT_EQ(n, a.NbFiles());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 128 KiB shared by 6000 nested calls would leave about 21 bytes for each, too little for a
    // stack frame. Recursion that deep would crash the test instead of failing an assertion.
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t th;
    ASSERT_EQ(0, pthread_create(&th, &attr, SortInThread, &a));
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    // The input was already in order, so each position must still refer to the entry of the same
    // number.
    for (unsigned k = 0; k < n; ++k)
        ASSERT_EQ(k, a.GetItem(k)->index);
}

TEST(ArchZOK, WriteDirectoryIntoAStreamMatchesTheFile) {
    // Both formats write the same directory and header into any stream as into their own file.
    TempDir t;
    ZOKArchZOK z;
    std::string arc = MakeArchive(t, z, {10, 0, 25});
    ZOKArchPAK p;
    std::string pak = t / "p.pak";
    ASSERT_TRUE(p.Create(pak.c_str()));
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_EQ((int)i, p.AddFile((t / ("m" + std::to_string(i))).c_str(), nullptr));
    // WriteDirectory is called on the two concrete types, so each case wraps its own call in a
    // function and the loop can treat them alike.
    struct Case {
        std::string path;
        std::function<bool(ZOKResFile&)> write;
        unsigned dirpos;
    };
    const Case cases[] = {{arc, [&](ZOKResFile& f) { return z.WriteDirectory(f); }, z.DirPosition()},
                          {pak, [&](ZOKResFile& f) { return p.WriteDirectory(f); }, p.DirPosition()}};
    for (const Case& c : cases) {
        Bytes file = ReadAll(c.path);
        // The stream is as large as the archive file, because the directory is written at its real
        // position behind the space for the data. For the native archive that is 12 + 10 + 0 + 25
        // = 47, with 132 bytes of records after it.
        ZOKMemFile mem((unsigned)file.size(), ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::TRUNC);
        ASSERT_EQ(ZOKResFile::STATE_OK, mem.GetState());
        EXPECT_TRUE(c.write(mem)) << c.path;
        mem.SeekStart();
        Bytes got(file.size());
        ASSERT_EQ(file.size(), mem.Read(got.data(), (unsigned)got.size()));
        // WriteDirectory does not supply member data, so the bytes between header and directory
        // are left out of the comparison.
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + 12, got.begin())) << c.path;
        EXPECT_TRUE(std::equal(file.begin() + c.dirpos, file.end(), got.begin() + c.dirpos)) << c.path;
        // A stream too short for the directory reports it.
        ZOKMemFile small(c.dirpos + 10, ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::TRUNC);
        EXPECT_FALSE(c.write(small)) << c.path;
    }
}

TEST(ArchZOK, OpenFileByIteratorAndLookupsAfterAdding) {
    TempDir t;
    ZOKArchZOK a;
    MakeArchive(t, a, {8, 9});
    // The iterator carries a member number: 1 opens m1, and 2, equal to the count, gives null.
    ZOKFileProvider::iterator it(1);
    ZOKResFile* f = a.OpenFile(it);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(Content(9, 2), ReadStream(f));
    EXPECT_STREQ("m1", f->GetName());
    delete f;
    EXPECT_EQ(nullptr, a.OpenFile(ZOKFileProvider::iterator(2)));
    EXPECT_EQ(1, a.FindFile("m1"));  // the index now exists
    std::string s = MakeSource(t, "later", 4, 4);
    ASSERT_EQ(2, a.AddFile(s.c_str(), nullptr));
    // With the index already built, a second "m1" must not displace the first, while "later" has
    // to become findable.
    ASSERT_EQ(3, a.AddFile(s.c_str(), "m1"));
    EXPECT_EQ(2, a.FindFile("later"));
    EXPECT_EQ(1, a.FindFile("m1"));
    EXPECT_TRUE(a.FileAccess(0, 0777));
    EXPECT_TRUE(a.IsFile(0));
    EXPECT_FALSE(a.IsFileDir(0) || a.IsFileLink(0) || a.IsFileHidden(0));
}

TEST(ArchZOK, MembersPassingTheEndOfTheFileAreClamped) {
    // Record values are taken as they are; reading stops at the end of the file.
    TempDir t;
    Bytes b = {'Z', 'O', 'K', 'A'};
    // The directory sits at 22, right behind the header and 10 data bytes. With three records the
    // file is 22 + 132 = 154 bytes long.
    Put32(b, 22);
    Put32(b, 3);
    Bytes body = Content(10, 1);
    b.insert(b.end(), body.begin(), body.end());
    auto record = [&](const char* name, uint32_t size, uint32_t start) {
        Bytes rec(32, 0);
        memcpy(rec.data(), name, strlen(name));
        b.insert(b.end(), rec.begin(), rec.end());
        Put32(b, size);
        Put32(b, start);
        Put32(b, 0);
    };
    record("long", 0xFFFFFFF0u, 12);  // start + size wraps in 32 bits
    record("past", 100, 0x7FFFFFFFu);
    record("ok", 10, 12);
    std::string arc = t / "lying.zok";
    WriteFile(arc, b);
    ZOKArchZOK a;
    ASSERT_TRUE(a.Open(arc.c_str()));
    ASSERT_EQ(3u, a.NbFiles());
    // The first member claims far more than there is, so its window runs from 12 to the end of the
    // file: 142 bytes, directory records included.
    Bytes tail(b.begin() + 12, b.end());
    EXPECT_EQ(tail, ReadMember(a, 0));  // the window ends with the file
    // This member starts beyond the 154 bytes, so there is nothing to clamp to and no window is
    // opened.
    EXPECT_EQ(nullptr, a.OpenResFile(1));
    EXPECT_EQ(body, ReadMember(a, 2));
    // Extraction is stricter than reading: a member that can't deliver its full stated size fails,
    // even though a window on it opens.
    EXPECT_FALSE(a.ExtractFile(0, (t / "out0").c_str()));
    EXPECT_FALSE(a.ExtractFile(1, (t / "out1").c_str()));
    EXPECT_TRUE(a.ExtractFile(2, (t / "out2").c_str()));
    // Nothing may be written over a member that reaches past the directory.
    std::string s = MakeSource(t, "s", 3, 3);
    EXPECT_EQ(-1, a.AddFile(s.c_str(), nullptr));
    // The member to be removed is sound, but the rebuild would have to copy the other two, whose
    // stated bytes are not there. The archive must stay byte for byte as it was.
    EXPECT_FALSE(a.RemoveFile(2));
    EXPECT_EQ(b, ReadAll(arc));
}

TEST(ArchNames, MemberNamesAreCutToTheFormatsLimit) {
    // The last path part is kept, cut to 31 bytes in native archives and 56 in PAKs, by AddFile and RenameFile.
    struct Case {
        std::string given;
        size_t zokLen, pakLen;
        char fill;
    };
    // The lengths lie around both limits: 30 fits either format, 31 and 32 straddle the native
    // limit, and 56 and 57 the PAK one. Each case has its own fill letter, so the cut names stay
    // distinct and FindFile can't hit an earlier member.
    const Case cases[] = {
        {"dir/sub/" + std::string(30, 'a'), 30, 30, 'a'}, {std::string(31, 'b'), 31, 31, 'b'},
        {"x/" + std::string(32, 'c'), 31, 32, 'c'},       {std::string(56, 'd'), 31, 56, 'd'},
        {"y\\" + std::string(57, 'e'), 31, 56, 'e'},      {"a/b\\" + std::string(60, 'f'), 31, 56, 'f'},
    };
    for (bool pak : {false, true}) {
        TempDir t;
        ZOKArchZOK z;
        ZOKArchPAK p;
        ZOKArchive& a = pak ? static_cast<ZOKArchive&>(p) : static_cast<ZOKArchive&>(z);
        std::string arc = t / (pak ? "n.pak" : "n.zok");
        ASSERT_TRUE(a.Create(arc.c_str()));
        std::string src = MakeSource(t, "src", 3, 1);
        // The native field of 32 bytes keeps one for a terminator, while a PAK name may fill all
        // 56 bytes of its field.
        const size_t limit = pak ? 56 : 31;
        for (const Case& c : cases) {
            std::string want(pak ? c.pakLen : c.zokLen, c.fill);
            int i = a.AddFile(src.c_str(), c.given.c_str());
            ASSERT_GE(i, 0) << c.given;
            EXPECT_EQ(want, a.FileName((unsigned)i)) << c.given;
            EXPECT_EQ(i, a.FindFile(want.c_str())) << c.given;
            ASSERT_TRUE(a.RenameFile((unsigned)i, ("r/" + c.given + "r").c_str())) << c.given;
            // The added "r" shows whether the cut is right: 30 letters become 31 with the "r"
            // kept, but 31 letters in a native archive lose it again and the name stays as it was.
            std::string renamed = (c.given.substr(c.given.find_last_of("/\\") + 1) + "r").substr(0, limit);
            EXPECT_EQ(renamed, a.FileName((unsigned)i)) << c.given;
        }
        // The names are also read from the file itself, where a 56-byte PAK name has no terminator
        // and ends with its field.
        Layout l = ReadLayout(arc);
        ASSERT_TRUE(l.ok);
        ASSERT_EQ(a.NbFiles(), l.entries.size());
        for (unsigned i = 0; i < a.NbFiles(); ++i)
            EXPECT_EQ(std::string(a.FileName(i)), l.entries[i].name);
    }
}
