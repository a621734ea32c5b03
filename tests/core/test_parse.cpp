/*
 * Checks the text readers and converters of ZOKParse: booleans, numbers, colours, rectangles,
 * delimited strings, dates, hexadecimal, HSV colour and in-place text filters. The readers come in
 * two forms: one takes a text and returns where reading stopped, or null on failure, and the other
 * moves a caller's cursor and returns success. Output variables are often preset to odd values, so
 * a failed read that still writes shows up. The log level, the log target and the TZ variable are
 * process-wide, so the helpers that change the level and TZ put the old values back for the tests
 * that follow.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "../testutil.h"
#include "ZOKLog.h"
#include "ZOKMath.h"
#include "ZOKParse.h"

namespace {

// Runs fn with the log going to a file and returns what was written.
template <typename Fn>
std::string CaptureLog(Fn fn, unsigned atLevel = 100) {
    zoktest::TempDir dir;
    std::string path = dir / "log.txt";
    unsigned level = ZOK::GetLogLevel();
    ZOK::SetLogLevel(atLevel);
    // A non-fatal check, because the fatal ASSERT macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(ZOK::SetLogTarget(2, path.c_str()));
    fn();
    // The log has to be closed before the file is read back, so that the lines written by fn are
    // in it.
    ZOK::CloseLog();
    ZOK::SetLogLevel(level);
    auto bytes = zoktest::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// Sets the local time zone (a POSIX TZ rule, no zone files needed) for one scope.
struct Zone {
    // A copy, because the pointer from getenv may become invalid once setenv changes the same
    // variable.
    std::string saved;
    // Tells an unset TZ from one set to an empty text; the destructor must remove the first and
    // restore the second.
    bool had;
    explicit Zone(const char* rule) {
        const char* tz = getenv("TZ");
        had = tz != nullptr;
        if (had) saved = tz;
        setenv("TZ", rule, 1);
        // Applies the new rule at once; localtime_r is not required by POSIX to look at TZ itself.
        tzset();
    }
    ~Zone() {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        // Without this second call the C library could go on using the scope's rule after the
        // variable is restored.
        tzset();
    }
};

}  // namespace

// Words match by prefix and without regard to case, after leading blanks. "NONE" therefore reads
// as "NO" with "NE" left over, and "10" as "1" with "0" left over, while "Off" and a lone "Y" are
// refused.
TEST(Parse, ReadBoolean) {
    struct Case {
        const char* text;
        bool ok, value;
        // Where reading must stop; left null for the failing cases, which are not compared with
        // it.
        const char* rest;
    } cases[] = {
        {"  yes", true, true, ""},      {"Off", false, false, nullptr}, {"10", true, true, "0"},
        {"0", true, false, ""},         {"NONE", true, false, "NE"},    {"\tTrue!", true, true, "!"},
        {"fAlSe,x", true, false, ",x"}, {"  ", false, false, nullptr},  {"", false, false, nullptr},
        {"Y", false, false, nullptr},   {"nO", true, false, ""},
    };
    for (const auto& c : cases) {
        bool out = !c.value;  // a value the reader must change on success
        const char* r = ZOKParse::ReadBoolean(c.text, out);
        if (!c.ok) {
            EXPECT_EQ(r, nullptr) << c.text;
            // A refused text must leave the output as it was.
            EXPECT_EQ(out, !c.value) << c.text;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
        EXPECT_STREQ(r, c.rest) << c.text;
    }
    bool out = false;
    EXPECT_EQ(ZOKParse::ReadBoolean(static_cast<const char*>(nullptr), out), nullptr);
}

TEST(Parse, ReadNumbers) {
    int i = 77;
    // Text without digits, empty text and a null pointer fail alike and leave 77 in place.
    EXPECT_EQ(ZOKParse::ReadInt("abc", i), nullptr);
    EXPECT_EQ(i, 77);
    EXPECT_EQ(ZOKParse::ReadInt("", i), nullptr);
    EXPECT_EQ(ZOKParse::ReadInt(static_cast<const char*>(nullptr), i), nullptr);
    // Leading blanks and a sign are accepted, and reading stops at the first character that is not
    // a digit.
    EXPECT_STREQ(ZOKParse::ReadInt(" -42x", i), "x");
    EXPECT_EQ(i, -42);
    EXPECT_STREQ(ZOKParse::ReadInt("+7", i), "");
    EXPECT_EQ(i, 7);
    // Values outside int are clamped.
    ZOKParse::ReadInt("99999999999999", i);
    EXPECT_EQ(i, INT_MAX);
    // About 1e23, too large even for a 64-bit integer, whereas the value above fits in 64 bits and
    // exceeds int alone. Clamping must work in both situations.
    ZOKParse::ReadInt("-99999999999999999999999", i);
    EXPECT_EQ(i, INT_MIN);

    float f = 5;
    // A genuine zero has to count as success; testing the converted value alone could not tell it
    // from "x" below.
    EXPECT_STREQ(ZOKParse::ReadFloat("0", f), "");
    EXPECT_EQ(f, 0.0f);
    f = 5;
    EXPECT_EQ(ZOKParse::ReadFloat("x", f), nullptr);
    EXPECT_EQ(f, 5.0f);
    EXPECT_STREQ(ZOKParse::ReadFloat(" 1.5e2;", f), ";");
    EXPECT_EQ(f, 150.0f);
    EXPECT_STREQ(ZOKParse::ReadFloat("-0.25", f), "");
    EXPECT_EQ(f, -0.25f);
    // Finite as a double but beyond float, so the narrowed result is an infinity that keeps its
    // sign.
    ZOKParse::ReadFloat("1e300", f);
    EXPECT_TRUE(std::isinf(f) && f > 0);
    ZOKParse::ReadFloat("-1e300", f);
    EXPECT_TRUE(std::isinf(f) && f < 0);
    // Above the largest float but nearer to it than to the next power of two: rounds to it.
    ZOKParse::ReadFloat("3.4028235e38", f);
    EXPECT_EQ(f, FLT_MAX);
    ZOKParse::ReadFloat("-3.4028235e38", f);
    EXPECT_EQ(f, -FLT_MAX);
    EXPECT_EQ(ZOKParse::ReadFloat(static_cast<const char*>(nullptr), f), nullptr);
}

TEST(Parse, CursorReaders) {
    // A writable array, since the cursor readers take the address of a char pointer. A comma
    // directly after a value is stepped over, so "12,34" yields two numbers from two calls in a
    // row.
    char text[] = "12,34";
    char* cur = text;
    int i = 0;
    ASSERT_TRUE(ZOKParse::ReadInt(&cur, i));
    EXPECT_EQ(i, 12);
    EXPECT_STREQ(cur, "34");
    ASSERT_TRUE(ZOKParse::ReadInt(&cur, i));
    EXPECT_EQ(i, 34);
    EXPECT_STREQ(cur, "");
    EXPECT_FALSE(ZOKParse::ReadInt(&cur, i));
    // A failed read at the end leaves the cursor on the terminator, at index 5, so a loop over a
    // list can stop on false.
    EXPECT_EQ(cur, text + 5);

    char spaced[] = "12 ,34";
    cur = spaced;
    ASSERT_TRUE(ZOKParse::ReadInt(&cur, i));
    // The comma is skipped only when it touches the number. Here a blank comes between, so the
    // cursor stays on the blank and the next read runs into the comma and fails without moving.
    EXPECT_STREQ(cur, " ,34");
    EXPECT_FALSE(ZOKParse::ReadInt(&cur, i));  // ',' is not a number
    EXPECT_STREQ(cur, " ,34");

    // Mixed types can be read from one list because each cursor reader consumes the comma after
    // its own value.
    char list[] = "yes,2.5,#102030,no";
    cur = list;
    bool b = false;
    float f = 0;
    unsigned char rgba[4] = {1, 2, 3, 4};
    EXPECT_TRUE(ZOKParse::ReadBoolean(&cur, b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ZOKParse::ReadFloat(&cur, f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(ZOKParse::ReadColor(&cur, rgba));
    EXPECT_EQ(rgba[0], 0x10);
    EXPECT_EQ(rgba[2], 0x30);
    // Six digits carry no alpha, so the fourth byte keeps its starting value.
    EXPECT_EQ(rgba[3], 4);
    EXPECT_TRUE(ZOKParse::ReadBoolean(&cur, b));
    EXPECT_FALSE(b);
    EXPECT_STREQ(cur, "");
    EXPECT_FALSE(ZOKParse::ReadBoolean(&cur, b));

    // Both a cursor that is null and a null address of a cursor are refused.
    char* nul = nullptr;
    EXPECT_FALSE(ZOKParse::ReadInt(&nul, i));
    EXPECT_FALSE(ZOKParse::ReadInt(static_cast<char**>(nullptr), i));
    EXPECT_FALSE(ZOKParse::ReadColor(&nul, rgba));
}

// Text before the '#' is skipped, then six or eight hexadecimal digits are used. With seven, as in
// "#aBcDeF7", the odd digit is left over; with ten, as in "#0102030405", the last two are.
TEST(Parse, ReadColor) {
    struct Case {
        const char* text;
        bool ok;
        unsigned char r, g, b, a;
        const char* rest;
    } cases[] = {
        {"colour: #FF8000", true, 255, 128, 0, 9, ""},
        {"#ff800040", true, 255, 128, 0, 64, ""},
        {"#FF80", false, 1, 2, 3, 9, nullptr},
        {"#aBcDeF7", true, 0xAB, 0xCD, 0xEF, 9, "7"},
        {"#0102030405", true, 1, 2, 3, 4, "05"},
        {"#12345g78", false, 1, 2, 3, 9, nullptr},
        {"no colour", false, 1, 2, 3, 9, nullptr},
        {"x#y #000000 z", false, 1, 2, 3, 9, nullptr},  // only the first '#' counts
    };
    for (const auto& c : cases) {
        // Failing cases expect 1, 2, 3, 9 again, so "#12345g78" may not store the two bytes it
        // could decode before the 'g'. The 9 also shows whether alpha was written.
        unsigned char rgba[4] = {1, 2, 3, 9};
        const char* r = ZOKParse::ReadColor(c.text, rgba);
        EXPECT_EQ(r != nullptr, c.ok) << c.text;
        if (r) {
            EXPECT_STREQ(r, c.rest) << c.text;
        }
        EXPECT_EQ(rgba[0], c.r) << c.text;
        EXPECT_EQ(rgba[1], c.g) << c.text;
        EXPECT_EQ(rgba[2], c.b) << c.text;
        EXPECT_EQ(rgba[3], c.a) << c.text;
    }
    unsigned char rgba[4] = {};
    EXPECT_EQ(ZOKParse::ReadColor(static_cast<const char*>(nullptr), rgba), nullptr);
    EXPECT_EQ(ZOKParse::ReadColor("#000000", nullptr), nullptr);
}

TEST(Parse, ReadGeometry) {
    char text[] = "10,20,320,200 rest";
    char* cur = text;
    ZOKRect r(0, 0, 0, 0);
    ASSERT_TRUE(ZOKParse::ReadGeometry(&cur, r));
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.w, 320);
    EXPECT_EQ(r.h, 200);
    // The last number is followed by a blank rather than a comma, so the cursor stops right after
    // it.
    EXPECT_STREQ(cur, " rest");

    char partial[] = "5,6,x,8";
    cur = partial;
    ZOKRect p(1, 2, 3, 4);
    // Unlike a colour, a rectangle is stored field by field: 5 and 6 are already in place when "x"
    // fails, while the width and height keep 3 and 4.
    EXPECT_FALSE(ZOKParse::ReadGeometry(&cur, p));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(p.w, 3);
    EXPECT_EQ(p.h, 4);

    char wide[] = "65537,-1,0,0";
    cur = wide;
    ASSERT_TRUE(ZOKParse::ReadGeometry(&cur, r));
    // 65537 is 65536 + 1, so the low 16 bits hold 1.
    EXPECT_EQ(r.x, 1);  // narrowed to 16 bits
    EXPECT_EQ(r.y, -1);
}

TEST(Parse, ReadString) {
    char text[] = "  key = value";
    char* cur = text;
    char buf[16];
    // Leading blanks are skipped but the blank before '=' belongs to the field, giving four
    // characters. The limit excludes the terminator, so a buffer of 16 takes 15.
    EXPECT_EQ(ZOKParse::ReadString(&cur, buf, 15, '='), 4u);
    EXPECT_STREQ(buf, "key ");
    EXPECT_STREQ(cur, " value");
    EXPECT_EQ(ZOKParse::ReadString(&cur, buf, 15, '='), 5u);
    EXPECT_STREQ(buf, "value");
    EXPECT_STREQ(cur, "");  // stopped on the end, not moved past it

    // The limit stops the copy; the cursor stays on the next character.
    char longer[] = "abcdef,gh";
    cur = longer;
    char small[4];
    // Three characters plus the terminator fill the four bytes exactly. The delimiter was not
    // reached, so nothing is skipped and the next call goes on with the same field.
    EXPECT_EQ(ZOKParse::ReadString(&cur, small, 3, ','), 3u);
    EXPECT_STREQ(small, "abc");
    EXPECT_STREQ(cur, "def,gh");
    // A null destination only measures and skips.
    EXPECT_EQ(ZOKParse::ReadString(&cur, nullptr, 0, ','), 3u);
    EXPECT_STREQ(cur, "gh");

    // No quote handling; an empty field still moves past its delimiter.
    char quoted[] = "\"a,b\"";
    cur = quoted;
    EXPECT_EQ(ZOKParse::ReadString(&cur, buf, 15, ','), 2u);
    EXPECT_STREQ(buf, "\"a");
    char empty[] = ",x";
    cur = empty;
    EXPECT_EQ(ZOKParse::ReadString(&cur, buf, 15, ','), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_STREQ(cur, "x");

    // A zero delimiter never steps over the terminator.
    char z[] = "ab";
    cur = z;
    EXPECT_EQ(ZOKParse::ReadString(&cur, buf, 15, '\0'), 2u);
    // The terminator equals the delimiter here, and stepping over it would put the cursor outside
    // the array.
    EXPECT_EQ(cur, z + 2);

    char* nul = nullptr;
    EXPECT_EQ(ZOKParse::ReadString(&nul, buf, 15, ','), 0u);
    EXPECT_EQ(ZOKParse::ReadString(nullptr, buf, 15, ','), 0u);
}

TEST(Parse, ReadDate) {
    // Fixes the zone so that the expected seconds do not depend on the machine running the test.
    Zone utc("UTC");
    long t = 0;
    ASSERT_TRUE(ZOKParse::ReadDate("2003/06/15 10:20:30", t));
    // Midnight of that day is 1055635200, and 10:20:30 adds 36000 + 1200 + 30 seconds.
    EXPECT_EQ(t, 1055672430L);
    long u = 0;
    ASSERT_TRUE(ZOKParse::ReadDate("2003/6/15 10:20:30", u));
    EXPECT_EQ(u, t);
    // A year below 100 counts from 2000, and a missing time means midnight.
    ASSERT_TRUE(ZOKParse::ReadDate("03/06/15", u));
    EXPECT_EQ(u, 1055635200L);
    ASSERT_TRUE(ZOKParse::ReadDate("2003/06/15 00:00:00", t));
    EXPECT_EQ(u, t);
    ASSERT_TRUE(ZOKParse::ReadDate("2003/06/15 10", u));  // minutes and seconds default to 0
    EXPECT_EQ(u, 1055635200L + 36000);

    // Covers a month and a day above their limits, missing parts, wrong separators, a negative
    // month and a year too large for 32 bits.
    for (const char* bad :
         {"2003/13/01", "2003/06", "2003/06/32", "", "x", "2003-06-15", "2003/-1/01", "99999999999/01/01"}) {
        long v = 123;
        EXPECT_FALSE(ZOKParse::ReadDate(bad, v)) << bad;
        EXPECT_EQ(v, 123) << bad;
    }
    EXPECT_FALSE(ZOKParse::ReadDate(nullptr, t));

    // Written back in the same form, a date reads back to the same value.
    time_t now = 1234567890;
    // In UTC this is 2009/2/13 23:31:30; the numbers are written without leading zeros, which the
    // reader must accept.
    struct tm lt;
    ASSERT_NE(localtime_r(&now, &lt), nullptr);
    char text[64];
    snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
             lt.tm_min, lt.tm_sec);
    ASSERT_TRUE(ZOKParse::ReadDate(text, t));
    EXPECT_EQ(t, 1234567890L);
}

TEST(Parse, ReadDateScansLikeScanf) {
    // The numbers are read as sscanf's "%u/%u/%u %u:%u:%u" reads them (within the unsigned range).
    Zone utc("UTC");
    // Blanks may stand before a number but not before a separator: " 2003/ 6/15" is a date, "2003
    // /6/15" stops after the year. Once the three date numbers are in, a stop in the time part
    // still leaves a valid date, as with "2003/6/15x10:20:30".
    for (const char* text :
         {" 2003/ 6/15", "+2003/6/15", "2003/6/15\t\n10:20:30", "2003/6/15 10 :20", "2003/6/15x10:20:30", "2003 /6/15",
          "2003/6/15 10:20:30:40", "2003/6/15 -1:0:0", "2003/6/15  +10:-0:5", "2003/06/15 25:61:61", "2003/0/0",
          "3/6/15 1:2", "2003//6/15", "2003/6/15 10:", "100/1/1", "1969/12/31 23:59:58", "-2003/6/15"}) {
        // Numbers that sscanf does not reach stay 0, which gives the default for a missing time.
        unsigned v[6] = {0, 0, 0, 0, 0, 0};
        int got = sscanf(text, "%u/%u/%u %u:%u:%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        // Month 0 and day 0 pass, since there is no lower limit; mktime turns 2003/0/0 into 30
        // November 2002. A "-1" hour is read by %u as the largest unsigned value and falls to the
        // INT_MAX limit.
        bool expectOk = got >= 3 && v[1] <= 12 && v[2] <= 31 && v[3] <= INT_MAX && v[4] <= INT_MAX && v[5] <= INT_MAX;
        if (v[0] > unsigned(INT_MAX) + 1900u) expectOk = false;  // a negative year wraps to a huge one
        long expect = 0;
        if (expectOk) {
            struct tm t;
            // Clearing the structure also sets tm_isdst to 0, so mktime takes the fields as
            // standard time.
            memset(&t, 0, sizeof t);
            // Years count from 1900: 3 becomes 103, meaning 2003, while 100 becomes -1800 and
            // really means the year 100.
            t.tm_year = static_cast<int>(v[0] <= 99 ? v[0] + 100 : v[0] - 1900);
            t.tm_mon = static_cast<int>(v[1]) - 1;
            t.tm_mday = static_cast<int>(v[2]);
            t.tm_hour = static_cast<int>(v[3]);
            t.tm_min = static_cast<int>(v[4]);
            t.tm_sec = static_cast<int>(v[5]);
            // Out-of-range times are carried over rather than refused: 25:61:61 becomes 02:02:01
            // on the next day.
            time_t r = mktime(&t);
            // mktime reports failure as -1, which is also one second before 1970. The case ending
            // in 23:59:58 gives -2 and must be accepted, so a plain test for negative results
            // would be wrong.
            expectOk = r != static_cast<time_t>(-1);
            expect = static_cast<long>(r);
        }
        long out = 123;
        EXPECT_EQ(ZOKParse::ReadDate(text, out), expectOk) << text;
        EXPECT_EQ(out, expectOk ? expect : 123) << text;
    }
}

TEST(Parse, ReadDateLocalTime) {
    // Dates are local time: three hours east of UTC they come three hours earlier.
    {
        // POSIX rules give the hours to add to local time to reach UTC, so -3 means east. The
        // inner scope restores TZ before the next zone is set.
        Zone east("ZOK-3");
        long t = 0;
        ASSERT_TRUE(ZOKParse::ReadDate("2003/06/15 10:20:30", t));
        EXPECT_EQ(t, 1055672430L - 3 * 3600);
    }
    // The daylight-saving flag is 0: a summer date is read as standard time, a winter one as it is.
    Zone us("EST5EDT,M3.2.0,M11.1.0");
    long summer = 0, winter = 0;
    ASSERT_TRUE(ZOKParse::ReadDate("2003/06/15 10:20:30", summer));
    // Read as standard time, 10:20:30 is five hours behind UTC. Taking daylight saving into
    // account would add four hours instead.
    EXPECT_EQ(summer, 1055672430L + 5 * 3600);
    ASSERT_TRUE(ZOKParse::ReadDate("2003/01/15 10:20:30", winter));
    EXPECT_EQ(winter, 1042626030L + 5 * 3600);
    time_t w = winter;
    struct tm lt;
    ASSERT_NE(localtime_r(&w, &lt), nullptr);
    // The winter value converts back to the same hour, as no daylight saving applies in January.
    EXPECT_EQ(lt.tm_hour, 10);
}

TEST(Parse, SkipEqual) {
    char ok[] = "  =  value";
    char colon[] = ":\tv";
    char* r = nullptr;
    std::string log = CaptureLog([&] {
        r = ZOKParse::SkipEqual(ok);
        EXPECT_STREQ(ZOKParse::SkipEqual(colon), "v");
    });
    // Two blanks, the '=' and two more blanks are passed, and the result points into the caller's
    // own text.
    EXPECT_EQ(r, ok + 5);
    EXPECT_EQ(log, "");

    char noSep[] = "key value";
    char noValue[] = " = ";
    // A missing separator, a missing value and a null text each return null and log the same line
    // once.
    log = CaptureLog([&] {
        EXPECT_EQ(ZOKParse::SkipEqual(noSep), nullptr);
        EXPECT_EQ(ZOKParse::SkipEqual(noValue), nullptr);
        EXPECT_EQ(ZOKParse::SkipEqual(nullptr), nullptr);
    });
    const std::string msg = "SkipEqual: missing : or =, or value\n";
    EXPECT_EQ(log, msg + msg + msg);
    // An ordinary-level message: silent below level 100.
    log = CaptureLog([&] { EXPECT_EQ(ZOKParse::SkipEqual(noSep), nullptr); }, 99);
    EXPECT_EQ(log, "");

    const char* blanks = " \t x";
    // Space, tab and space are passed, which makes three.
    EXPECT_EQ(ZOKParse::EatSpace(blanks), blanks + 3);
    EXPECT_EQ(ZOKParse::EatSpace("\nx")[0], '\n');  // only spaces and tabs are blank
    EXPECT_EQ(ZOKParse::EatSpace(static_cast<const char*>(nullptr)), nullptr);
}

TEST(Parse, Hexadecimal) {
    struct Case {
        char hi, lo;
        unsigned char value;
    } cases[] = {{'0', '0', 0}, {'F', 'F', 255}, {'f', 'f', 255}, {'8', '0', 128}, {'a', 'B', 0xAB}, {'0', '9', 9}};
    for (const auto& c : cases)
        EXPECT_EQ(ZOKParse::Hexa2Dec(static_cast<unsigned char>(c.hi), static_cast<unsigned char>(c.lo)), c.value)
            << c.hi << c.lo;

    float rgb[3] = {9, 9, 9};
    // Each pair of digits is one channel divided by 255, so "80" gives 128 / 255.
    ZOKParse::Hexa2Float("FF0080", rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.0f);
    EXPECT_FLOAT_EQ(rgb[2], 128 / 255.0f);
    // A short text: missing digits count as 0 and nothing past the terminator is read.
    char* shortText = new char[3];
    // Copies two digits and the terminator into a block of exactly three bytes, so a memory
    // checker can catch a read beyond it.
    memcpy(shortText, "F8", 3);
    ZOKParse::Hexa2Float(shortText, rgb);
    delete[] shortText;
    EXPECT_FLOAT_EQ(rgb[0], 248 / 255.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0.0f);
    ZOKParse::Hexa2Float("123", rgb);
    // "12" is a full pair, but "3" stands alone and counts as "30", not "03".
    EXPECT_FLOAT_EQ(rgb[0], 0x12 / 255.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0x30 / 255.0f);

    char out[16];
    memset(out, '#', sizeof out);
    ZOKParse::Dec2Hexa(255, 4, out);
    EXPECT_STREQ(out, "00FF");
    // The digit count is capped at eight, the most a 32-bit value needs. Below that the low digits
    // win, so 0xABCDEF in two digits is "EF", and a negative count gives an empty text.
    ZOKParse::Dec2Hexa(0x12345678, 12, out);
    EXPECT_STREQ(out, "12345678");
    ZOKParse::Dec2Hexa(0xABCDEF, 2, out);
    EXPECT_STREQ(out, "EF");
    ZOKParse::Dec2Hexa(5, -3, out);
    EXPECT_STREQ(out, "");

    unsigned char bytes[] = {0x00, 0x7F, 0xA5, 0xFF};
    memset(out, '#', sizeof out);
    ZOKParse::Dec2Hexa(bytes, 4, out);
    // Four bytes become eight characters, and the '#' from the fill is still at index 8.
    EXPECT_EQ(std::string(out, 9), "007FA5FF#");  // no terminator written
}

TEST(Parse, ColourSpaces) {
    struct Case {
        // Hue is in degrees, the others run from 0 to 1. For red 1, green 0, blue 0.5 the hue is
        // 60 * (0 - 0.5) = -30, given as 330. Greys have no hue and expect 0.
        float r, g, b, h, s, v;
    } cases[] = {
        {0, 0, 1, 240, 1, 1},
        {1, 0, 0.5f, 330, 1, 1},
        {1, 0, 0, 0, 1, 1},
        {0, 1, 0, 120, 1, 1},
        {1, 1, 0, 60, 1, 1},
        {0, 1, 1, 180, 1, 1},
        {1, 0, 1, 300, 1, 1},
        {0, 0, 0, 0, 0, 0},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
        {0.5f, 0.25f, 0.25f, 0, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        // Starting values outside the valid range reveal an output that was not written.
        float h = -1, s = -1, v = -1;
        ZOKParse::RGB_to_HSV(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-4) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.s, 1e-6);
        EXPECT_NEAR(v, c.v, 1e-6);
        float r = -1, g = -1, b = -1;
        ZOKParse::HSV_to_RGB(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-5) << c.h;
        EXPECT_NEAR(g, c.g, 1e-5) << c.h;
        EXPECT_NEAR(b, c.b, 1e-5) << c.h;
    }

    float r = 0, g = 0, b = 0;
    ZOKParse::HSV_to_RGB(360, 1, 1, r, g, b);  // same as 0
    EXPECT_FLOAT_EQ(r, 1);
    EXPECT_FLOAT_EQ(g, 0);
    // With saturation 0 the hue does not matter and each channel equals the value.
    ZOKParse::HSV_to_RGB(90, 0, 0.25f, r, g, b);
    EXPECT_FLOAT_EQ(r, 0.25f);
    EXPECT_FLOAT_EQ(b, 0.25f);
    // Out-of-range hues leave the outputs alone.
    for (float bad : {-30.0f, 360.5f, 1e30f, NAN, INFINITY, -INFINITY}) {
        // NaN fails every ordered comparison, so a check written as "below 0 or above 360" would
        // let it through; it must be refused like the others.
        r = g = b = 7;
        ZOKParse::HSV_to_RGB(bad, 1, 1, r, g, b);
        EXPECT_EQ(r, 7) << bad;
        EXPECT_EQ(g, 7) << bad;
        EXPECT_EQ(b, 7) << bad;
    }

    float rgb[3] = {0, 1, 0};
    EXPECT_NEAR(ZOKParse::RGB2H(rgb), 120, 1e-4);
    // H2RGB gives the pure colour of a hue, and RGB2H goes the other way.
    ZOKParse::H2RGB(240, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0);
    EXPECT_FLOAT_EQ(rgb[1], 0);
    EXPECT_FLOAT_EQ(rgb[2], 1);
    ZOKParse::H2RGB(30, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1);
    EXPECT_FLOAT_EQ(rgb[1], 0.5f);
    EXPECT_FLOAT_EQ(rgb[2], 0);
}

TEST(Parse, TextFilters) {
    const char* plain = "Score: 100";
    char coded[16], back[16];
    // The fill leaves no zero in the buffer, so strlen works only if the filter writes its own
    // terminator.
    memset(coded, 1, sizeof coded);
    ZOKParse::Obfuscate(plain, coded);
    EXPECT_EQ(strlen(coded), strlen(plain));
    // Each byte is taken from 255: 'S' is 83 and becomes 172, and a second pass gives 83 again, so
    // one function codes and decodes.
    EXPECT_EQ(static_cast<unsigned char>(coded[0]), 255 - 'S');
    ZOKParse::Obfuscate(coded, back);
    EXPECT_STREQ(back, plain);
    ZOKParse::Obfuscate("", coded);
    EXPECT_STREQ(coded, "");

    char text[] = "ab\x01z\xE9~";
    EXPECT_EQ(ZOKParse::ForceRange(text, 'a', 'y', '?'), 4u);  // 0x01, 'z', 0xE9 (negative) and '~'
    EXPECT_STREQ(text, "ab????");
    char all[] = "abc";
    // Both limits belong to the range, so 'a' and 'c' are kept and nothing is counted.
    EXPECT_EQ(ZOKParse::ForceRange(all, 'a', 'c', '?'), 0u);
    EXPECT_EQ(ZOKParse::ForceRange(nullptr, 'a', 'c', '?'), 0u);

    char path[] = "C:\\dir/file";
    // The count is of separators in the result: ':' and '\' become '/', and the '/' already
    // present is counted too.
    EXPECT_EQ(ZOKParse::SystemPath(path), 3u);
    EXPECT_STREQ(path, "C//dir/file");
    EXPECT_EQ(ZOKParse::SystemPath(nullptr), 0u);
}
