// Score tables: ranking, order and size changes, and the score file with its versions and inverted names.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZOKMemFile.h"
#include "ZOKScore.h"
#include "testutil.h"

using zoktest::CaptureLog;
using zoktest::ReadAll;
using zoktest::TempDir;
using zoktest::WriteAll;
using Bytes = std::vector<unsigned char>;

namespace {

ZOKScoreEntry Entry(const char* name, int score, int level = 0) {
    // Zeroing first ends every shorter name with a zero and keeps the unused name bytes defined.
    ZOKScoreEntry e = {};
    memcpy(e.name, name, strnlen(name, sizeof e.name));  // a 20-character name keeps no terminator
    e.score = score;
    e.level = level;
    return e;
}

// The rows as "name:score" words.
std::string Rows(const ZOKScore& t) {
    std::string s;
    for (unsigned i = 0; i < t.Size(); ++i)
        s += (i ? " " : "") + std::string(t[i].name, strnlen(t[i].name, sizeof t[i].name)) + ":" +
             std::to_string(t[i].score);
    return s;
}

// Lowest byte first, as the score file stores its numbers: 500 is 0x1F4 and becomes F4 01 00 00.
void Put32(Bytes& b, unsigned v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A score file header; flag < 0 leaves the flag byte out.
Bytes Header(unsigned char version, unsigned rows, unsigned order, int flag) {
    // Four fixed bytes, the version, the row count and the order make 13 bytes; the flag byte of
    // version 3 brings the header to 14.
    Bytes b = {4, 3, 2, 1, version};
    Put32(b, rows);
    Put32(b, order);
    if (flag >= 0) b.push_back(static_cast<unsigned char>(flag));
    return b;
}

// A row is 28 bytes: the name padded with zeros to 20, then score and level with 4 bytes each.
void PutRow(Bytes& b, const Bytes& name, int score, int level) {
    Bytes field = name;
    field.resize(20, 0);
    b.insert(b.end(), field.begin(), field.end());
    Put32(b, static_cast<unsigned>(score));
    Put32(b, static_cast<unsigned>(level));
}

// The bytes are taken by value because the memory file gets a writable pointer; the caller's array
// can so be const and used again.
bool LoadBytes(ZOKScore& t, Bytes b) {
    ZOKMemFile mem(static_cast<unsigned>(b.size()), ZOKResFile::READ, b.data(), false);
    return t.Load(mem);
}

}  // namespace

TEST(ZOKScore, Construction) {
    ZOKScore small(1, ZOKScore::SCORE_HIGH_FIRST, 0);
    // A size of 1 is raised to the minimum of three rows, while size 0 below gives a table that is
    // truly empty.
    EXPECT_EQ(small.Size(), 3u);
    EXPECT_EQ(small.Length(), 0u);
    ZOKScore reset(4, ZOKScore::SCORE_LOW_FIRST, 999);
    EXPECT_EQ(Rows(reset), ":999 :999 :999 :999");

    TempDir dir;
    ZOKScore none(0);
    EXPECT_EQ(none.Size(), 0u);
    ZOKScoreEntry e = Entry("a", 5);
    // An empty table can neither rank an entry nor be saved; both work once Resize has given it
    // rows.
    EXPECT_EQ(none.Add(&e), -1);
    EXPECT_FALSE(none.Save((dir / "s").c_str(), false));
    none.Resize(10);
    EXPECT_EQ(none.Size(), 10u);
    EXPECT_EQ(none[9].score, 0);
    EXPECT_EQ(none.Add(&e), 0);
    EXPECT_TRUE(none.Save((dir / "s").c_str(), false));
}

// Add returns the row that the entry landed in, or -1 when it did not make the table. A full table
// drops its last row for each newcomer.
TEST(ZOKScore, AddRanks) {
    ZOKScore t(5, ZOKScore::SCORE_HIGH_FIRST, 0);
    for (int s : {300, 100, 500, 200, 400}) {
        ZOKScoreEntry e = Entry(("p" + std::to_string(s)).c_str(), s);
        EXPECT_GE(t.Add(&e), 0);
    }
    EXPECT_EQ(Rows(t), "p500:500 p400:400 p300:300 p200:200 p100:100");
    ZOKScoreEntry e = Entry("new", 300, 7);
    // An equal score ranks behind the one already there, so the new 300 goes to row 3 and p100
    // falls off the end.
    EXPECT_EQ(t.Add(&e), 3);  // after the 300 already there
    EXPECT_EQ(Rows(t), "p500:500 p400:400 p300:300 new:300 p200:200");
    EXPECT_EQ(t[3].level, 7);
    e = Entry("low", 100);
    EXPECT_EQ(t.Add(&e), -1);
    e = Entry("top", 501);
    EXPECT_EQ(t.Add(&e), 0);
    EXPECT_EQ(t.Add(nullptr), -1);
    ZOKScore zero(3, ZOKScore::SCORE_HIGH_FIRST, 0);
    e = Entry("z", 0);
    EXPECT_EQ(zero.Add(&e), -1);  // must beat the reset score

    // With low first the comparison turns round: unused rows hold 60, and only a smaller score
    // gets in.
    ZOKScore times(3, ZOKScore::SCORE_LOW_FIRST, 60);
    e = Entry("t", 60);
    EXPECT_EQ(times.Add(&e), -1);
    for (int s : {30, 20, 30}) {
        e = Entry("t", s);
        EXPECT_GE(times.Add(&e), 0);
    }
    EXPECT_EQ(Rows(times), "t:20 t:30 t:30");
    e = Entry("t", 30);
    // The last row already holds 30, and a tie does not push it out.
    EXPECT_EQ(times.Add(&e), -1);

    // A name without a terminator is cut to 19 characters.
    e = Entry("ABCDEFGHIJKLMNOPQRST", 1000);
    EXPECT_EQ(t.Add(&e), 0);
    EXPECT_STREQ(t[0].name, "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(t.Length(), 5u);
}

TEST(ZOKScore, OrderAndSize) {
    ZOKScore t(4, ZOKScore::SCORE_HIGH_FIRST, 0);
    for (int s : {4, 3, 2, 1}) {
        // Gives the scores 4, 3, 2, 1 the names a, b, c, d, so a wrong order shows up in both
        // columns.
        ZOKScoreEntry e = Entry(std::string(1, static_cast<char>('a' + 4 - s)).c_str(), s);
        t.Add(&e);
    }
    EXPECT_EQ(Rows(t), "a:4 b:3 c:2 d:1");
    t.SetSortOrder(ZOKScore::SCORE_HIGH_FIRST);
    EXPECT_EQ(Rows(t), "a:4 b:3 c:2 d:1");
    // A change of order reverses the rows; setting the same order again, as above, must not.
    t.SetSortOrder(ZOKScore::SCORE_LOW_FIRST);
    EXPECT_EQ(Rows(t), "d:1 c:2 b:3 a:4");
    t.SetSortOrder(static_cast<ZOKScore::SortOrder>(2));  // acts as low first: no change
    EXPECT_EQ(Rows(t), "d:1 c:2 b:3 a:4");
    ZOKScoreEntry e = Entry("x", 0);
    EXPECT_EQ(t.Add(&e), 0);

    t.Resize(6);
    // Adding x pushed a:4 out of the four rows. Growing then appends unused rows at the end
    // without sorting them in, although their score of 0 would rank near the top.
    EXPECT_EQ(Rows(t), "x:0 d:1 c:2 b:3 :0 :0");
    // Shrinking keeps the first rows and stops at the minimum of three.
    t.Resize(1);
    EXPECT_EQ(Rows(t), "x:0 d:1 c:2");
    ZOKScore odd(5, ZOKScore::SCORE_HIGH_FIRST, 0);
    e = Entry("only", 9);
    odd.Add(&e);
    odd.SetSortOrder(ZOKScore::SCORE_LOW_FIRST);  // unused rows go to the top
    EXPECT_EQ(Rows(odd), ":0 :0 :0 :0 only:9");
}

TEST(ZOKScore, FileBytes) {
    TempDir dir;
    const std::string path = dir / "scores.dat";
    ZOKScore t(3, ZOKScore::SCORE_HIGH_FIRST, 0);
    ZOKScoreEntry e = Entry("ABC", 500, 2);
    t.Add(&e);
    // The literal is split because the E would otherwise be read as another digit of the hex
    // escape.
    e = Entry(
        "D\xFF"
        "E",
        1, 1);
    t.Add(&e);
    ASSERT_TRUE(t.Save(path.c_str(), true));
    Bytes want = Header(3, 3, 0, 1);
    // Inverted names store the complement of each character: 'A' is 0x41 and becomes 0xBE. The
    // zero padding stays zero and is not turned into 0xFF.
    PutRow(want, {0xBE, 0xBD, 0xBC}, 500, 2);
    // A 0xFF inside the name turns into 0x00 in the file, which a reader cannot tell from the end
    // of the name.
    PutRow(want, {0xBB, 0x00, 0xBA}, 1, 1);
    PutRow(want, {}, 0, 0);
    EXPECT_EQ(ReadAll(path), want);

    ZOKScore back(0);
    ASSERT_TRUE(back.Load(path.c_str()));
    EXPECT_EQ(Rows(back), "ABC:500 D:1 :0");  // the complemented 0xFF ends the name
    EXPECT_EQ(back[0].level, 2);

    ASSERT_TRUE(t.Save(path.c_str(), false));
    want = Header(3, 3, 0, 0);
    PutRow(want, {'A', 'B', 'C'}, 500, 2);
    PutRow(want, {'D', 0xFF, 'E'}, 1, 1);
    PutRow(want, {}, 0, 0);
    EXPECT_EQ(ReadAll(path), want);
}

TEST(ZOKScore, LoadVersionsAndNames) {
    ZOKScore t(3);
    // Version 2 has a 13-byte header, so its rows start one byte earlier than those of version 3.
    Bytes v2 = Header(2, 3, 1, -1);
    PutRow(v2, {0xBE, 0xBD}, 10, 1);
    PutRow(v2, {'o', 'k'}, 20, 2);
    PutRow(v2, {}, 30, 3);
    ASSERT_TRUE(LoadBytes(t, v2));
    EXPECT_EQ(Rows(t), "\xBE\xBD:10 ok:20 :30");  // no flag byte: names as they are
    EXPECT_EQ(t.GetSortOrder(), ZOKScore::SCORE_LOW_FIRST);

    // Fields filled to the last byte, inverted or not, stay within 19 characters.
    Bytes full = Header(3, 2, 0, 1);
    // The complement of 0xBE is 'A' and the other way round, so each row must load as 19
    // characters of the other value, the twentieth byte giving way to the terminator.
    PutRow(full, Bytes(20, 0xBE), 5, 0);
    PutRow(full, Bytes(20, 'A'), 4, 0);
    full.push_back(0);  // a byte beyond what the rows need is fine
    Bytes last = Header(3, 2, 7, 0);
    PutRow(last, Bytes(20, 'z'), 1, 0);
    PutRow(last, {'y'}, 0, 0);
    ASSERT_TRUE(LoadBytes(t, full));
    EXPECT_EQ(t.Size(), 2u);  // no minimum of three
    EXPECT_EQ(std::string(t[0].name), std::string(19, 'A'));
    EXPECT_EQ(std::string(t[1].name), std::string(19, '\xBE'));
    ASSERT_TRUE(LoadBytes(t, last));
    EXPECT_EQ(std::string(t[0].name), std::string(19, 'z'));
    // The order is kept as the file gives it, even when it is neither of the two named ones.
    EXPECT_EQ(t.GetSortOrder(), 7u);

    ASSERT_TRUE(LoadBytes(t, Header(3, 0, 0, 0)));
    EXPECT_EQ(t.Size(), 0u);
}

// A row count that the file cannot hold, or any damage before the rows, leaves the table as it was.
TEST(ZOKScore, LoadRefusals) {
    // The good file is 14 + 2 * 28 = 70 bytes, and every damaged copy below differs from it in one
    // respect.
    Bytes two = Header(3, 2, 0, 0);
    PutRow(two, {'a'}, 1, 0);
    PutRow(two, {'b'}, 2, 0);
    const Bytes cut(two.begin(), two.end() - 1);
    Bytes more = two;
    // Byte 5 is the lowest byte of the row count; three rows would need 98 bytes, but only 70 are
    // there.
    more[5] = 3;
    Bytes huge = two;
    huge[5] = huge[6] = huge[7] = huge[8] = 0xFF;
    Bytes wrap = two;  // 0x09249249 rows of 28 bytes wrap a 32-bit product around to 4
    wrap[5] = 0x49, wrap[6] = 0x92, wrap[7] = 0x24, wrap[8] = 0x09;
    Bytes magic = two;
    magic[0] = 5;
    // Thirteen bytes would be a full header in version 2, but version 3 still lacks its flag byte.
    const Bytes shortHeader(two.begin(), two.begin() + 13);
    for (const Bytes* b : std::vector<const Bytes*>{&cut, &more, &huge, &wrap, &magic, &shortHeader}) {
        // Score 77 and low first differ from what the files hold, so a load that changed the table
        // before refusing would be noticed.
        ZOKScore t(4, ZOKScore::SCORE_LOW_FIRST, 77);
        EXPECT_FALSE(LoadBytes(t, *b));
        EXPECT_EQ(Rows(t), ":77 :77 :77 :77");
        EXPECT_EQ(t.GetSortOrder(), ZOKScore::SCORE_LOW_FIRST);
    }
    ZOKScore t(3);
    EXPECT_FALSE(t.Load("/nonexistent/scores"));
    EXPECT_FALSE(t.Load(static_cast<const char*>(nullptr)));
    // The undamaged file loads, so the refusals above come from the damage alone.
    EXPECT_TRUE(LoadBytes(t, two));
}

TEST(ZOKScore, SaveFailures) {
    ZOKScore t(3);
    EXPECT_FALSE(t.Save("/dev/full", false));
    // The header and one row take 42 bytes, so the buffer ends within the second row.
    unsigned char small[50];
    ZOKMemFile mem(sizeof small, ZOKResFile::READ | ZOKResFile::WRITE, small, false);
    EXPECT_FALSE(t.Save(mem, false));
    TempDir dir;
    const std::string path = dir / "s.dat";
    ASSERT_TRUE(WriteAll(path, std::string("old")));
    EXPECT_FALSE(t.Save((dir / "no/such/s.dat").c_str(), false));
    EXPECT_EQ(ReadAll(path), Bytes({'o', 'l', 'd'}));

    // A disk that fills up midway: the old scores stay as they were.
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // Forty bytes end two short of the first complete row, so the write fails midway. The
        // child keeps this limit away from the test process.
        const struct rlimit lim = {40, 40};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
        _exit(t.Save(path.c_str(), true) ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadAll(path), Bytes({'o', 'l', 'd'}));
}

TEST(ZOKScore, PrintInfo) {
    ZOKScore t(3);
    ZOKScoreEntry e = Entry("Ann", 1200, 4);
    // Entry takes the score before the level, while the printed table shows the level first: 4,
    // then 1200.
    t.Add(&e);
    EXPECT_EQ(CaptureLog([&] { t.PrintInfo(); }),
              "Score table (3 entries) (name/level/score):\n"
              "[  0]                              Ann   4     1200\n"
              "[  1]                                    0        0\n"
              "[  2]                                    0        0\n");
}

// Saving replaces the file the way every save by name does: through links, and in place for a hard-linked file.
TEST(ZOKScore, SaveReplacesSafely) {
    TempDir dir;
    const std::string real = dir / "real.dat", alias = dir / "alias.dat", link = dir / "link.dat";
    ASSERT_TRUE(WriteAll(real, std::string("old")));
    // The local variable link hides the system call of the same name, hence the leading colons.
    ASSERT_EQ(::link(real.c_str(), alias.c_str()), 0);
    ASSERT_EQ(symlink("real.dat", link.c_str()), 0);
    ZOKScore t(3);
    ZOKScoreEntry e = Entry("Zed", 3);
    t.Add(&e);
    ASSERT_TRUE(t.Save(link.c_str(), false));
    const Bytes saved = ReadAll(real);
    EXPECT_EQ(saved.size(), 14u + 3 * 28);
    // The second name still shares its contents with the first, which holds only if the save wrote
    // into the existing file; a new file renamed over it would leave "old" here.
    EXPECT_EQ(ReadAll(alias), saved);
    ZOKScore back(0);
    ASSERT_TRUE(back.Load(alias.c_str()));
    EXPECT_STREQ(back[0].name, "Zed");
    struct stat st;
    // lstat looks at the link itself and does not follow it, so this shows that the save did not
    // put a regular file in its place.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}
