/*
 * Checks reading, line reading, seeking and writing through ZOKPackFile, which presents one byte
 * range of a file as a file of its own. Most tests open a window on a small file of known bytes
 * and compare results, positions and states with offsets worked out by hand. RunSequence instead
 * drives a window with random operations and compares each step with WindowModel, an in-memory
 * copy of the file. Seek and GetPos count from the window's start, while the bounds given when
 * opening are offsets in the file. A read or write that comes up short leaves a state which a
 * later successful Seek clears.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKLog.h"
#include "ZOKPackFile.h"
#include "testutil.h"

namespace {

// Makes data in which a byte tells its place: 7 is odd, so 256 neighbouring bytes all differ
// before the pattern repeats. Reading from a wrong offset then gives a wrong value: offset 0 holds
// 3 and offset 200 holds 1403 mod 256 = 123.
std::vector<unsigned char> Ramp(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (unsigned char)(i * 7 + 3);
    return v;
}

// Gives each test its own 300-byte file and keeps the same bytes in memory as the reference: byte
// i of a window starting at s must equal bytes[s + i].
struct PackFileTest : ::testing::Test {
    zoktest::TempDir dir;
    std::string path;
    std::vector<unsigned char> bytes;
    void SetUp() override {
        path = dir / "archive.bin";
        bytes = Ramp(300);
        ASSERT_TRUE(zoktest::WriteAll(path, bytes));
    }
};

TEST_F(PackFileTest, WindowIsClampedToTheFile) {
    std::string small = dir / "small.bin";
    ASSERT_TRUE(zoktest::WriteAll(small, Ramp(150)));
    // The requested end of 200 lies past the 150-byte file, so the window becomes 100 to 150.
    // GetEnd reports an offset in the file, not a length.
    ZOKPackFile a(small.c_str(), 100, 200, ZOKResFile::READ, "m");
    ASSERT_EQ(a.GetState(), ZOKResFile::STATE_OK);
    EXPECT_EQ(a.GetEnd(), 150u);
    EXPECT_STREQ(a.GetName(), "m");
    EXPECT_STREQ(a.GetPath(), small.c_str());
    // Start 150 equals the file's size, so clamping leaves nothing and the open fails, as does the
    // empty range 10 to 10 below. With no name given, GetName falls back to the path even after a
    // failed open.
    ZOKPackFile b(small.c_str(), 150, 200, ZOKResFile::READ, nullptr);
    EXPECT_EQ(b.GetState(), ZOKResFile::STATE_OPEN_ERROR);
    EXPECT_STREQ(b.GetName(), small.c_str());
    ZOKPackFile c(small.c_str(), 10, 10, ZOKResFile::READ, nullptr);
    EXPECT_EQ(c.GetState(), ZOKResFile::STATE_OPEN_ERROR);
    ZOKPackFile d((dir / "missing").c_str(), 0, 10, ZOKResFile::READ, nullptr);
    EXPECT_EQ(d.GetState(), ZOKResFile::STATE_OPEN_ERROR);
    ZOKPackFile e(small.c_str(), 0, 10, 0, nullptr);
    EXPECT_EQ(e.GetState(), ZOKResFile::STATE_BAD_MODE);
    // A null or empty path is refused without touching the state: STATE_BAD_MODE from the
    // constructor's mode 0 is still there afterwards.
    EXPECT_FALSE(e.Open(nullptr, 0, 10, ZOKResFile::READ, nullptr));
    EXPECT_FALSE(e.Open("", 0, 10, ZOKResFile::READ, nullptr));
    EXPECT_EQ(e.GetState(), ZOKResFile::STATE_BAD_MODE);
}

TEST_F(PackFileTest, ReadStopsAtWindowEnd) {
    ZOKPackFile f(path.c_str(), 100, 200, ZOKResFile::READ, nullptr);
    ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_EQ(f.GetPos(), 0u);
    std::vector<unsigned char> out(400, 0);
    EXPECT_EQ(f.Read(out.data(), 150), 100u);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
    EXPECT_TRUE(f.Eof());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, bytes.begin() + 100));
    // The file goes on after the window, so one byte too many would have put bytes[200], which is
    // 123, over this zero.
    EXPECT_EQ(out[100], 0);
    f.SeekStart();
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    EXPECT_EQ(f.GetPos(), 0u);
    EXPECT_EQ(f.Read8(), bytes[100]);
    // A count near 2^32 would wrap pos + count: it is compared with what is left.
    ASSERT_TRUE(f.Seek(90, 0));
    // At file offset 190, adding 0xFFFFFFF8 in 32 bits gives 182, which would seem to end before
    // the window's 200. Comparing the count with the 10 bytes left gives the right answer.
    EXPECT_EQ(f.Read(out.data(), 0xFFFFFFF8u), 10u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, bytes.begin() + 190));
    EXPECT_EQ(out[10], bytes[110]);  // untouched from the first read
}

TEST_F(PackFileTest, SeekTable) {
    // The window is 100 bytes long, and origins 0, 1 and 2 count from its start, the current
    // position and its end. The end position 100 is refused from origin 0 but reached from origin
    // 2 with offset 0.
    ZOKPackFile f(path.c_str(), 100, 200, ZOKResFile::READ, nullptr);
    struct Case {
        int offset, origin;
        bool ok;
        unsigned pos;
    } cases[] = {
        {99, 0, true, 99},
        {100, 0, false, 99},
        {-1, 0, false, 99},
        {0, 2, true, 100},
        {-100, 2, false, 100},
        {-1, 2, true, 99},
        {1, 2, false, 99},
        {0, 1, true, 99},
        {-9, 1, true, 90},
        {5, 1, true, 95},
        {1, 1, true, 96},
        {5, 1, false, 96},
        {-96, 1, true, 0},
        {-1, 1, false, 0},
        {0x7FFFFFFF, 1, false, 0},
        {(int)0x80000000, 1, false, 0},
        {(int)0x80000000, 2, false, 0},
        {0x7FFFFFFF, 0, false, 0},
    };
    // The rows share one open file and depend on their order: each starts from the position the
    // row before left. A refused seek must keep that position, so 96 + 5 = 101 fails and stays at
    // 96.
    for (const Case& c : cases) {
        EXPECT_EQ(f.Seek(c.offset, c.origin), c.ok) << c.offset << "," << c.origin;
        EXPECT_EQ(f.GetPos(), c.pos) << c.offset << "," << c.origin;
        EXPECT_EQ(f.GetState(), c.ok ? ZOKResFile::STATE_OK : ZOKResFile::STATE_SEEK_ERROR)
            << c.offset << "," << c.origin;
        // Eof follows the position alone here: a failed seek made at position 100 still reports
        // the end.
        EXPECT_EQ(f.Eof(), c.pos == 100) << c.offset << "," << c.origin;
    }
    ASSERT_TRUE(f.Seek(-1, 2));
    EXPECT_EQ(f.Read8(), bytes[199]);
    EXPECT_TRUE(f.Eof());
    ASSERT_TRUE(f.Seek(0, 2));
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Read8(), 0);
    // SeekEnd reaches the same position as Seek(0, 2) but leaves STATE_SEEK_ERROR instead of
    // STATE_OK. The model in RunSequence relies on the same difference.
    f.SeekEnd();
    EXPECT_EQ(f.GetPos(), 100u);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_SEEK_ERROR);
}

TEST_F(PackFileTest, LinesInWindow) {
    std::string p = dir / "lines.bin";
    ASSERT_TRUE(zoktest::WriteAll(p, std::string("XXab\r\ncdYY")));
    {
        ZOKPackFile f(p.c_str(), 2, 8, ZOKResFile::READ, nullptr);
        char buf[100];
        // The window holds "ab\r\ncd". The char buffer form returns the bytes consumed plus one
        // for the terminating null, less a dropped carriage return: 4 + 1 - 1 = 4 here, and 2 + 1
        // = 3 for "cd", which ends at the window and not at a newline.
        EXPECT_EQ(f.GetLine(buf, 100), 4u);
        EXPECT_STREQ(buf, "ab");
        EXPECT_EQ(f.GetLine(buf, 100), 3u);
        EXPECT_STREQ(buf, "cd");
        EXPECT_EQ(f.GetLine(buf, 100), 0u);
    }
    {
        ZOKPackFile f(p.c_str(), 2, 8, ZOKResFile::READ, nullptr);
        ZOKString line;
        // The ZOKString form returns just the bytes consumed, line ending included: 4 for "ab\r\n"
        // and 2 for "cd". Zero means that nothing was left, in both forms.
        EXPECT_EQ(f.GetLine(line, 100), 4u);
        EXPECT_STREQ(line.Str(), "ab");
        EXPECT_EQ(f.GetLine(line, ZOKString::ALL), 2u);
        EXPECT_STREQ(line.Str(), "cd");
        EXPECT_EQ(f.GetLine(line, 100), 0u);
    }
    {
        ZOKPackFile f(p.c_str(), 2, 8, ZOKResFile::READ, nullptr);
        char buf[3];
        // A buffer of 3 has room for two characters and the null, so the read stops before the
        // carriage return and the position stays at 2.
        EXPECT_EQ(f.GetLine(buf, 3), 3u);
        EXPECT_STREQ(buf, "ab");
        EXPECT_EQ(f.GetPos(), 2u);
    }
}

TEST_F(PackFileTest, WritesNeverLeaveTheWindow) {
    {
        ZOKPackFile f(path.c_str(), 100, 110, ZOKResFile::READ | ZOKResFile::WRITE, nullptr);
        ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
        ASSERT_TRUE(f.Seek(5, 0));
        std::vector<unsigned char> junk(64, 0xAB);
        // The count far exceeds both the window and the 64 bytes of junk. Only the 5 bytes left in
        // the window may be taken, or the call would read past the vector.
        EXPECT_EQ(f.Write(junk.data(), 0xFFFFFFFFu), 5u);
        EXPECT_EQ(f.GetState(), ZOKResFile::STATE_WRITE_END);
        // Switching from writing to reading goes through a seek.
        ASSERT_TRUE(f.Seek(4, 0));
        EXPECT_EQ(f.Read8(), bytes[104]);
        // Read8 moved the position from 4 to 5, so this replaces the first 0xAB, at file offset
        // 105.
        EXPECT_TRUE(f.Write8(0xCD));
        ASSERT_TRUE(f.Seek(6, 0));
        EXPECT_EQ(f.Read8(), 0xAB);
    }
    // The block above has ended, so the window is destroyed before the file is read back. The size
    // must still be 300, and only offsets 105 to 109 may differ.
    std::vector<unsigned char> after = zoktest::ReadAll(path);
    ASSERT_EQ(after.size(), 300u);
    for (size_t i = 0; i < 300; ++i) {
        unsigned char want = bytes[i];
        if (i == 105) want = 0xCD;
        if (i > 105 && i < 110) want = 0xAB;
        EXPECT_EQ(after[i], want) << i;
    }
}

TEST_F(PackFileTest, WriteModeNeverCreatesOrWritesReadOnlyFiles) {
    std::string missing = dir / "nothing";
    ZOKPackFile f(missing.c_str(), 0, 10, ZOKResFile::WRITE, nullptr);
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_OPEN_ERROR);
    EXPECT_FALSE(zoktest::Run("test -e " + missing));
    // Root may write to a file whatever its permission bits say, so the read-only case proves
    // nothing there.
    if (geteuid() != 0) {
        chmod(path.c_str(), 0444);
        ZOKPackFile g(path.c_str(), 0, 10, ZOKResFile::WRITE, nullptr);
        EXPECT_EQ(g.GetState(), ZOKResFile::STATE_OPEN_ERROR);
    }
}

TEST_F(PackFileTest, TwoWindowsReadIndependently) {
    ZOKPackFile* a = new ZOKPackFile(path.c_str(), 0, 100, ZOKResFile::READ, "a");
    ZOKPackFile b(path.c_str(), 200, 300, ZOKResFile::READ, "b");
    unsigned char x[10], y[10];
    EXPECT_EQ(a->Read(x, 10), 10u);
    EXPECT_EQ(b.Read(y, 10), 10u);
    EXPECT_EQ(x[0], bytes[0]);
    EXPECT_EQ(y[0], bytes[200]);
    // Destroying one window must not disturb the other: b goes on from position 10, and its second
    // read ends at file offset 219.
    delete a;
    EXPECT_EQ(b.Read(y, 10), 10u);
    EXPECT_EQ(y[9], bytes[219]);
}

// Each open failure tells why, at the debug level only.
TEST_F(PackFileTest, OpenFailuresLogAtTheDebugLevel) {
    std::string small = dir / "small.bin", missing = dir / "missing", log = dir / "log.txt";
    ASSERT_TRUE(zoktest::WriteAll(small, Ramp(150)));
    // The lines follow the order in which a to d are opened below. The last one shows end=150
    // although 200 was asked for, because the end is clamped before the range is checked.
    const std::string want = "PackFile: bad open mode (" + small + ")\n" + "PackFile: Can not open " + missing +
                             " in mode 'r'\n" + "PackFile: Can not open " + missing + " in mode 'r+'\n" +
                             "PackFile: invalid offset (start=150, end=150) " + small + "\n";
    // Both passes log to the same path, and the second expects an empty file, so setting the
    // target has to start the file anew.
    for (unsigned level : {200u, 100u}) {
        ASSERT_TRUE(ZOK::SetLogTarget(2, log.c_str()));
        ZOK::SetLogLevel(level);
        ZOKPackFile a(small.c_str(), 0, 10, 0, nullptr);
        ZOKPackFile b(missing.c_str(), 0, 10, ZOKResFile::READ, nullptr);
        ZOKPackFile c(missing.c_str(), 0, 10, ZOKResFile::WRITE, nullptr);
        ZOKPackFile d(small.c_str(), 150, 200, ZOKResFile::READ, nullptr);
        ZOK::SetLogLevel(100);
        ZOK::CloseLog();
        std::vector<unsigned char> got = zoktest::ReadAll(log);
        EXPECT_EQ(std::string(got.begin(), got.end()), level == 200 ? want : "") << level;
    }
}

// Open frees the old path and name before it copies the new ones: passing its own must still work.
TEST_F(PackFileTest, ReopenWithItsOwnPathAndName) {
    ZOKPackFile f(path.c_str(), 0, 50, ZOKResFile::READ, "member");
    ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    ASSERT_TRUE(f.Open(f.GetPath(), 200, 260, ZOKResFile::READ, f.GetName()));
    EXPECT_STREQ(f.GetPath(), path.c_str());
    EXPECT_STREQ(f.GetName(), "member");
    EXPECT_EQ(f.Read8(), bytes[200]);
    ASSERT_TRUE(f.Open(f.GetPath(), 10, 20, ZOKResFile::READ, nullptr));
    EXPECT_STREQ(f.GetName(), path.c_str());
    // An empty display name stays an empty text.
    ASSERT_TRUE(f.Open(path.c_str(), 10, 20, ZOKResFile::READ, ""));
    ASSERT_NE(f.GetName(), nullptr);
    EXPECT_STREQ(f.GetName(), "");
}

TEST_F(PackFileTest, PrintInfoAndCloseReset) {
    // The log level outlives this test, so it is put back to 100 at the end.
    ZOK::SetLogLevel(0);
    ZOKPackFile f(path.c_str(), 10, 20, ZOKResFile::READ, nullptr);
    f.PrintInfo();
    f.Close();
    EXPECT_EQ(f.GetState(), ZOKResFile::STATE_CLOSED);
    EXPECT_EQ(f.GetPath(), nullptr);
    EXPECT_EQ(f.GetName(), nullptr);
    EXPECT_EQ(f.GetPos(), 0u);
    EXPECT_FALSE(f.Seek(0, 0));
    ZOK::SetLogLevel(100);
}

}  // namespace

namespace {

TEST(PackFileLines, LongLineAcrossPieces) {
    zoktest::TempDir dir;
    std::string text = "H" + std::string(3000, 'w') + "\r\nT";
    std::string p = dir / "long.bin";
    ASSERT_TRUE(zoktest::WriteAll(p, text));
    ZOKPackFile f(p.c_str(), 1, (unsigned)text.size(), ZOKResFile::READ, nullptr);
    ZOKString line;
    // The window skips the "H", so the first line consumes 3000 + 2 bytes, while the string keeps
    // 3000 without the line ending.
    EXPECT_EQ(f.GetLine(line, ZOKString::ALL), 3002u);
    EXPECT_EQ(line.Length(), 3000u);
    EXPECT_EQ(line.Str()[2999], 'w');
    EXPECT_EQ(f.GetLine(line, ZOKString::ALL), 1u);
    EXPECT_STREQ(line.Str(), "T");
    EXPECT_TRUE(f.Eof());
}

}  // namespace

namespace {

// Random sequences of seeks, small and large reads, line reads and writes against a model of the file: small
// reads go through the stream's buffer, large ones around it, and both must see the same bytes, positions,
// states and writes.
struct WindowModel {
    // The file member holds the whole file, not just the window, so writes outside the window show
    // up in the final comparison. The start, end and pos members are file offsets, and pos never
    // passes end, or Left would wrap.
    std::vector<unsigned char> file;
    unsigned start, end, pos;
    int state;
    unsigned Left() const { return end - pos; }
};

// shared: a read-only window on a descriptor shared with another window, which reads in between.
void RunSequence(unsigned seed, bool writable, bool shared = false) {
    zoktest::TempDir dir;
    std::string p = dir / "big.bin";
    WindowModel m;
    m.file = Ramp(64 * 1024);
    // Sprinkles line ends through the data for GetLine: of every three marks, 97 bytes apart, one
    // is a carriage return and two are newlines.
    for (size_t i = 0; i < m.file.size(); i += 97)
        m.file[i] = (i / 97) % 3 ? '\n' : '\r';
    ASSERT_TRUE(zoktest::WriteAll(p, m.file));
    m.start = 1000;
    m.end = 50000;
    m.pos = m.start;
    m.state = ZOKResFile::STATE_OK;
    const unsigned len = m.end - m.start;
    unsigned mode = writable ? ZOKResFile::READ | ZOKResFile::WRITE : ZOKResFile::READ;
    ZOKSharedFile* sf = shared ? ZOKSharedFile::Open(p.c_str()) : nullptr;
    ASSERT_TRUE(sf || !shared);
    // When nothing is shared, sf is null and other is never used. When it is, f is first opened by
    // path and then reopened on the shared file.
    ZOKPackFile f(p.c_str(), m.start, m.end, mode, nullptr), other(sf, 0, 1000, nullptr);
    if (sf) {
        ASSERT_TRUE(f.Open(sf, m.start, m.end, nullptr));
        sf->Release();  // the windows hold it now
    }
    ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
    // A fixed seed makes a failing sequence repeatable. The low bits of such a generator repeat
    // after short cycles, so next drops the lowest eight before taking the remainder.
    unsigned rnd = seed * 2654435761u + 1;
    auto next = [&rnd](unsigned n) {
        rnd = rnd * 1103515245u + 12345u;
        return (rnd >> 8) % n;
    };
    // Picks 1 to 40, 100 to 4099 or 4096 to 34095 bytes, to cover reads through the buffer and
    // around it. The 40000-byte vectors hold the largest size and leave a spare byte for the
    // overrun check.
    auto size = [&]() {
        switch (next(3)) {
            case 0:
                return 1 + next(40);
            case 1:
                return 100 + next(4000);
            default:
                return 4096 + next(30000);
        }
    };
    std::vector<unsigned char> out(40000), in(40000);
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
        unsigned op = next(7);
        // Operation 5 is the write; a read-only window does another read instead.
        if (op == 5 && !writable) op = 2;
        if (shared) {
            unsigned char junk[64];
            // Moves the shared descriptor between the steps of f, which must still read from its
            // own position.
            other.Seek((int)next(900), 0);
            other.Read(junk, 1 + next(64));
        }
        // Once the state is not STATE_OK or the end is reached, reads, line reads and writes give
        // 0 and leave the state alone. A read that takes exactly what is left keeps STATE_OK, and
        // so does the empty read after it.
        bool open = m.state == ZOKResFile::STATE_OK && m.pos < m.end;
        if (op == 0) {
            unsigned k = next(len);
            ASSERT_TRUE(f.Seek((int)k, 0));
            m.pos = m.start + k;
            m.state = ZOKResFile::STATE_OK;
        } else if (op == 1) {
            unsigned back = 1 + next(len - 1);
            ASSERT_TRUE(f.Seek(-(int)back, 2));
            m.pos = m.end - back;
            m.state = ZOKResFile::STATE_OK;
        } else if (op == 2 || op == 3) {
            unsigned n = size();
            std::fill(out.begin(), out.end(), 0xEE);
            unsigned got = f.Read(out.data(), n);
            unsigned want = open ? std::min(n, m.Left()) : 0;
            ASSERT_EQ(got, want) << "read " << n << " at " << m.pos;
            ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, m.file.begin() + m.pos));
            // The filler just behind the data must survive, which shows that Read stored no more
            // than it reported.
            ASSERT_EQ(out[got], 0xEE);
            m.pos += got;
            if (open && n > got) m.state = ZOKResFile::STATE_READ_END;
        } else if (op == 4) {
            unsigned max = 1 + next(300);
            char buf[400];
            unsigned got = f.GetLine(buf, max);
            unsigned limit = std::min(max - 1, m.Left()), consumed = 0;
            std::string line;
            while (open && consumed < limit) {
                unsigned char c = m.file[m.pos + consumed++];
                if (c == '\n') break;
                line += (char)c;
            }
            // Gives the count GetLine should return, with one added for the null. A trailing
            // carriage return is dropped even when the limit or the window's end, and not a
            // newline, cut the line there.
            unsigned want = consumed == 0 ? 0 : consumed + 1;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
                --want;
            }
            ASSERT_EQ(got, want);
            if (got) {
                // Compares by length, null included, because the data holds zero bytes that would
                // end a C string early.
                ASSERT_EQ(std::string(buf, line.size() + 1), line + '\0');
            }
            m.pos += consumed;
        } else if (op == 6) {
            if (next(2)) {
                f.SeekStart();
                m.pos = m.start;
                m.state = ZOKResFile::STATE_OK;
            } else {
                f.SeekEnd();
                m.pos = m.end;
                m.state = ZOKResFile::STATE_SEEK_ERROR;
            }
        } else {
            unsigned n = size();
            for (unsigned i = 0; i < n; ++i)
                in[i] = (unsigned char)next(256);
            unsigned put = f.Write(in.data(), n);
            unsigned want = open ? std::min(n, m.Left()) : 0;
            ASSERT_EQ(put, want);
            std::copy(in.begin(), in.begin() + put, m.file.begin() + m.pos);
            m.pos += put;
            if (open && n > put) m.state = ZOKResFile::STATE_WRITE_END;
        }
        ASSERT_EQ(f.GetPos(), m.pos - m.start);
        ASSERT_EQ(f.GetState(), m.state);
        ASSERT_EQ(f.Eof(), m.pos >= m.end);
    }
    // Closing comes first so that buffered writes reach the file before it is compared with the
    // model, inside and outside the window.
    f.Close();
    ASSERT_TRUE(zoktest::ReadAll(p) == m.file);
}

// A file cut short under an open window: large and small reads both stop at the file's new end.
TEST(PackFileSequences, FileShrinksUnderTheWindow) {
    zoktest::TempDir dir;
    std::string p = dir / "shrinks.bin";
    std::vector<unsigned char> bytes = Ramp(20000);
    ASSERT_TRUE(zoktest::WriteAll(p, bytes));
    std::vector<unsigned char> out(20000);
    for (int run = 0; run < 4; ++run) {
        // Even runs read the whole window at once, odd runs a single byte; the last two runs
        // repeat both on a shared descriptor.
        const unsigned count = run % 2 ? 1 : 20000;
        SCOPED_TRACE(run);
        // The run before cut the file to 10000 bytes, so it is written in full again before the
        // window opens.
        ASSERT_TRUE(zoktest::WriteAll(p, bytes));
        ZOKPackFile f(p.c_str(), 0, 20000, ZOKResFile::READ, nullptr);
        if (run >= 2) {  // the same on a shared descriptor
            ZOKSharedFile* sf = ZOKSharedFile::Open(p.c_str());
            ASSERT_TRUE(sf);
            ASSERT_TRUE(f.Open(sf, 0, 20000, nullptr));
            sf->Release();
        }
        ASSERT_EQ(f.GetState(), ZOKResFile::STATE_OK);
        ASSERT_EQ(truncate(p.c_str(), 10000), 0);
        // Position 10000 is past the shortened file but inside the window as it was opened, so the
        // seek succeeds and only the read finds nothing.
        ASSERT_TRUE(f.Seek(count == 1 ? 10000 : 0, 0));
        EXPECT_EQ(f.Read(out.data(), count), count == 1 ? 0u : 10000u);
        EXPECT_EQ(f.GetState(), ZOKResFile::STATE_READ_END);
        EXPECT_TRUE(f.Eof());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + (count == 1 ? 0 : 10000), bytes.begin()));
    }
}

TEST(PackFileSequences, BufferedAndDirectReadsAgree) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        RunSequence(seed, false);
        RunSequence(seed, true);
        RunSequence(seed, false, true);
        // A failed ASSERT leaves only RunSequence, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
