/*
 * Checks ZOKMemFile, which offers the reading, writing, seeking and line calls of a file on a
 * block of memory. Most tests lend it a local array, so they can look at the block and the bytes
 * around it directly. The state is followed along with the position: transfers that run short and
 * refused seeks leave their mark in it, and a successful seek clears it. Ownership of the block
 * and reuse of an open object are covered as well.
 */
#include <cstring>
#include <string>

#include "ZOKMemFile.h"
#include "testutil.h"

namespace {

TEST(MemFile, OpenRefusesEmptyBlockAndKeepsState) {
    ZOKMemFile f(0);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_CLOSED);
    unsigned char buf[4] = {1, 2, 3, 4};
    ASSERT_TRUE(f.Open(4, ZOKResFile::READ, buf, false, "blk"));
    // A size of zero is refused before anything is released, so the earlier block, its name and
    // its state stay in use.
    EXPECT_FALSE(f.Open(0, ZOKResFile::READ));
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_STREQ(f.GetName(), "blk");
}

// Open frees the old name before it copies the new one: passing its own must still work.
TEST(MemFile, ReopenWithItsOwnName) {
    unsigned char a[4] = {1, 2, 3, 4}, b[2] = {9, 8};
    ZOKMemFile f(4, ZOKResFile::READ, a, false, "first");
    // GetName points into the object's own string, the one that Open is about to free.
    ASSERT_TRUE(f.Open(2, ZOKResFile::READ, b, false, f.GetName()));
    EXPECT_STREQ(f.GetName(), "first");
    EXPECT_EQ(f.Read8(), 9);
    // An empty name is kept as given and not replaced by the default name.
    ASSERT_TRUE(f.Open(2, ZOKResFile::READ, b, false, ""));
    ASSERT_NE(f.GetName(), nullptr);
    EXPECT_STREQ(f.GetName(), "");
}

TEST(MemFile, DefaultNameAndOwnedBlock) {
    ZOKMemFile f(16);
    ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_STREQ(f.GetName(), "Memory file");
    EXPECT_TRUE(f.OwnsData());
    EXPECT_NE(f.GetData(), nullptr);
    f.Close();
    EXPECT_EQ(f.GetData(), nullptr);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_CLOSED);
    // A closed file counts as being at its end, so a loop that runs until Eof stops.
    EXPECT_TRUE(f.Eof());
}

TEST(MemFile, ReadsAreCutAtTheEnd) {
    unsigned char block[10];
    for (int i = 0; i < 10; ++i)
        block[i] = (unsigned char)i;
    ZOKMemFile f(10, ZOKResFile::READ, block, false, nullptr);
    unsigned char out[4];
    EXPECT_EQ(f.Read(out, 4), 4u);
    EXPECT_EQ(f.Read(out, 4), 4u);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    // After two reads of 4 the position is 8 of 10, so 2 bytes are left. The state changes with
    // this first short read, not before.
    EXPECT_EQ(f.Read(out, 4), 2u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Read(out, 4), 0u);
}

// A count near 2^32 must be compared with what is left, never added to the position.
TEST(MemFile, HugeCountsNeverPassTheBlock) {
    unsigned char big[32] = {0};
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        ZOKMemFile f(8, ZOKResFile::READ, block, false, nullptr);
        ASSERT_TRUE(f.Seek(6, 0));
        // Adding would wrap: 6 + 0xFFFFFFFF is 5 in 32 bits, which looks as if it fitted into 8.
        // Two bytes are left, so two are read.
        EXPECT_EQ(f.Read(big, 0xFFFFFFFFu), 2u);
        EXPECT_EQ(big[0], 7);
        EXPECT_EQ(big[2], 0);
        EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
    }
    unsigned char guarded[16];
    memset(guarded, 0xEE, sizeof(guarded));
    {
        // The block is the middle of the array, bytes 4 to 11. Position 5 is array byte 9, so the
        // 3 bytes that fit land on 9 to 11, and the 0xEE around them must survive.
        ZOKMemFile f(8, ZOKResFile::READ | ZOKResFile::WRITE, guarded + 4, false, nullptr);
        ASSERT_TRUE(f.Seek(5, 0));
        unsigned char src[64];
        memset(src, 0x11, sizeof(src));
        EXPECT_EQ(f.Write(src, 0xFFFFFFF0u), 3u);
        EXPECT_EQ(f.GetState(), ZOKResFile::STATE_WRITE_END);
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(guarded[i], (i >= 9 && i < 12) ? 0x11 : 0xEE) << i;
}

TEST(MemFile, SeekTable) {
    unsigned char block[10] = {0};
    ZOKMemFile f(10, ZOKResFile::READ, block, false, nullptr);
    // Origins 0, 1 and 2 count from the start, the position and the end. The rows build on each
    // other: {3, 1} goes from 0 to 3, then {-4, 1} would give -1, so it is refused and the
    // position stays 3. Valid targets are 0 to 9; the end itself, 10, is refused.
    struct Case {
        int offset, origin;
        bool ok;
        unsigned pos;
    } cases[] = {
        {10, 0, false, 0}, {9, 0, true, 9},    {-1, 2, true, 9},  {0, 2, false, 9},
        {-10, 2, true, 0}, {-11, 2, false, 0}, {3, 1, true, 3},   {-4, 1, false, 3},
        {6, 1, true, 9},   {1, 1, false, 9},   {-1, 0, false, 9}, {0x7FFFFFFF, 1, false, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.Seek(c.offset, c.origin), c.ok) << c.offset << "," << c.origin;
        EXPECT_EQ(f.GetPos(), c.pos) << c.offset << "," << c.origin;
        // A refused seek changes the state but not the position, and the next good seek sets the
        // state back.
        EXPECT_EQ(f.GetState(), c.ok ? ZOKResFile::STATE_OK : ZOKResFile::STATE_SEEK_ERROR);
    }
}

TEST(MemFile, SeekEndStopsReadsUntilSeekStart) {
    unsigned char block[10] = {7};
    ZOKMemFile f(10, ZOKResFile::READ, block, false, nullptr);
    // SeekEnd does reach position 10, which Seek refuses, but leaves the error state behind; reads
    // give 0 until a seek succeeds.
    f.SeekEnd();
    EXPECT_EQ(f.GetPos(), 10u);
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_SEEK_ERROR);
    EXPECT_EQ(f.Read8(), 0);
    f.SeekStart();
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_EQ(f.Read8(), 7);
}

TEST(MemFile, LinesFromBlock) {
    const char text[] = "ab\r\ncd";
    {
        // The size 6 leaves out the terminator of the literal. With a ZOKString, GetLine returns
        // the bytes consumed, line end included: 4 for "ab\r\n".
        ZOKMemFile f(6, ZOKResFile::READ, (unsigned char*)text, false, nullptr);
        ZOKString line;
        EXPECT_EQ(f.GetLine(line, 100), 4u);
        EXPECT_STREQ(line.Str(), "ab");
        EXPECT_EQ(f.GetLine(line, 100), 2u);
        EXPECT_STREQ(line.Str(), "cd");
        EXPECT_EQ(f.GetLine(line, 100), 0u);
    }
    {
        ZOKMemFile f(6, ZOKResFile::READ, (unsigned char*)text, false, nullptr);
        char buf[100];
        // With a char buffer the result is the length of the text plus its terminator: 3 for "ab",
        // whatever the line end was. An empty line therefore gives 1, and 0 is left to mean the
        // end of the data.
        EXPECT_EQ(f.GetLine(buf, 100), 3u);
        EXPECT_STREQ(buf, "ab");
        EXPECT_EQ(f.GetLine(buf, 100), 3u);
        EXPECT_STREQ(buf, "cd");
        EXPECT_EQ(f.GetLine(buf, 100), 0u);
    }
    {
        const char lines[] = "abcdef\n\nx";
        ZOKMemFile f(9, ZOKResFile::READ, (unsigned char*)lines, false, nullptr);
        char buf[3];
        // A buffer of 3 holds two characters and the terminator, so "abcdef" comes out in three
        // pieces.
        EXPECT_EQ(f.GetLine(buf, 3), 3u);
        EXPECT_STREQ(buf, "ab");
        EXPECT_EQ(f.GetLine(buf, 3), 3u);
        EXPECT_STREQ(buf, "cd");
        EXPECT_EQ(f.GetLine(buf, 3), 3u);
        EXPECT_STREQ(buf, "ef");
        EXPECT_EQ(f.GetLine(buf, 3), 1u);  // the delimiter left behind by the cut line
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(f.GetLine(buf, 3), 1u);  // the empty line
        EXPECT_EQ(f.GetLine(buf, 3), 2u);
        EXPECT_STREQ(buf, "x");
        EXPECT_TRUE(f.Eof());
    }
}

TEST(MemFile, TruncZeroesCallerBlockAndOwnership) {
    unsigned char block[4] = {1, 2, 3, 4};
    {
        // TRUNC clears the block even though WRITE is not set and the block belongs to the caller.
        ZOKMemFile f(4, ZOKResFile::READ | ZOKResFile::TRUNC, block, false, nullptr);
        EXPECT_FALSE(f.OwnsData());
    }
    for (unsigned char b : block)
        EXPECT_EQ(b, 0);
    block[0] = 9;
    {
        ZOKMemFile f(4, ZOKResFile::READ, block, false, nullptr);
        f.Close();
    }
    EXPECT_EQ(block[0], 9);  // survives Close when not owned
    unsigned char* owned = new unsigned char[4]{5, 6, 7, 8};
    // Passing true hands the block over to the file, so the test must not delete it itself.
    ZOKMemFile g(4, ZOKResFile::READ, owned, true, nullptr);
    EXPECT_TRUE(g.OwnsData());
    EXPECT_EQ(g.Read8(), 5);
    g.Close();  // frees it (ASan reports a leak otherwise)
}

TEST(MemFile, AccessBitsGateTransfers) {
    unsigned char block[4] = {1, 2, 3, 4};
    // Opening without READ or WRITE succeeds; it is the transfers that are refused.
    ZOKMemFile none(4, 0, block, false, nullptr);
    EXPECT_EQ(none.GetState(), ZOKResFile::STATE_OK);
    unsigned char b;
    EXPECT_EQ(none.Read(&b, 1), 0u);
    EXPECT_EQ(none.Write(&b, 1), 0u);
    ZOKMemFile ro(4, ZOKResFile::READ, block, false, nullptr);
    EXPECT_FALSE(ro.Write8(1));
    ZOKMemFile rw(4, ZOKResFile::READ | ZOKResFile::WRITE, block, false, nullptr);
    EXPECT_TRUE(rw.Write32(0xA1B2C3D4u));
    EXPECT_TRUE(rw.Eof());
    // The 32-bit write filled the whole block and left the position at its end, so reading needs a
    // seek first.
    rw.SeekStart();
    EXPECT_EQ(rw.Read32(), 0xA1B2C3D4u);
}

}  // namespace

namespace {

// Lines longer than any internal piece, with a zero byte inside (dropped from the string, still consumed).
TEST(MemFile, LongLineWithZeroByte) {
    std::string text(1000, 'q');
    text[500] = 0;
    text += "\nnext";
    ZOKMemFile f((unsigned)text.size(), ZOKResFile::READ, (unsigned char*)&text[0], false, nullptr);
    ZOKString line;
    // The result counts 1000 characters and the line end, while the string has 999: the zero byte
    // is consumed but not stored.
    EXPECT_EQ(f.GetLine(line, ZOKString::ALL), 1001u);
    EXPECT_EQ(line.Length(), 999u);
    EXPECT_EQ(f.GetLine(line, ZOKString::ALL), 4u);
    EXPECT_STREQ(line.Str(), "next");
}

}  // namespace
