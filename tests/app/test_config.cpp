// The configuration manager: declared parameters, command lines, configuration files and saving.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ZOKConfigMgr.h"
#include "ZOKMemFile.h"
#include "testutil.h"

using zoktest::CaptureLog;
using zoktest::ReadAll;
using zoktest::TempDir;
using zoktest::WriteAll;
using V = ZOKConfigMgr::CfgValue;

namespace {

// The game's usual table: one parameter of each type.
void Declare(ZOKConfigMgr& cfg) {
    // These values are the baseline of the tests below: a refused setting must leave 320, "zok",
    // 1000 or 1,2,3,4 in place, so changing one here changes the expected results there.
    EXPECT_TRUE(cfg.AddParameter("fullscreen", CFG_BOOL, V::Bool(false)));
    EXPECT_TRUE(cfg.AddParameter("width", CFG_INT, V::Int(320)));
    EXPECT_TRUE(cfg.AddParameter("gamma", CFG_FLOAT, V::Float(1.5f)));
    EXPECT_TRUE(cfg.AddParameter("title", CFG_STRING, V::String("zok")));
    EXPECT_TRUE(cfg.AddParameter("bg", CFG_COLOR, V::Color(1, 2, 3, 4)));
    EXPECT_TRUE(cfg.AddParameter("when", CFG_DATE, V::Date(1000)));
}

std::string Text(const std::string& path) {
    auto b = ReadAll(path);
    return std::string(b.begin(), b.end());
}

// Dates are compared as local time, so the expected numbers are computed here and not written as
// constants. tm counts years from 1900 and months from 0, and tm_isdst = -1 lets mktime find out
// whether daylight saving applies.
int LocalTime(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm = {};
    tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<int>(mktime(&tm));
}

// A null string gets a visible mark, because building a std::string from null is undefined and an
// empty string must stay distinguishable from it.
std::string Str(const ZOKConfigMgr& cfg, const char* name) {
    const char* s = cfg.GetValue(name, CFG_STRING).s;
    return s ? s : "<null>";
}

}  // namespace

TEST(ZOKConfigMgr, TableOfParameters) {
    ZOKConfigMgr cfg(0);
    // A requested size of 0 still gives room for four parameters.
    EXPECT_EQ(cfg.Capacity(), 4u);
    unsigned idx = 99;
    EXPECT_FALSE(cfg.Find("x", idx));  // empty table: no wrap-around
    EXPECT_EQ(idx, 0u);
    EXPECT_FALSE(cfg.RemoveParameter("x"));

    EXPECT_TRUE(cfg.AddParameter("Width", CFG_INT, V::Int(640)));
    // Names are compared without regard to case, so this is a duplicate of "Width" and is refused;
    // the first value and the first spelling both stay, as the checks below show.
    EXPECT_FALSE(cfg.AddParameter("width", CFG_INT, V::Int(1)));
    EXPECT_FALSE(cfg.AddParameter("", CFG_INT, V::Int(1)));
    EXPECT_FALSE(cfg.AddParameter(nullptr, CFG_INT, V::Int(1)));
    EXPECT_EQ(cfg.GetValue("WIDTH", CFG_INT).i, 640);
    EXPECT_EQ(cfg.ParamType("wIdTh"), CFG_INT);
    EXPECT_EQ(cfg.ParamType("height"), CFG_NONE);
    ASSERT_NE(cfg.GetCell("width"), nullptr);
    EXPECT_STREQ(cfg.GetCell("width")->name, "Width");

    for (const char* n : {"c", "a", "b", "_"})
        EXPECT_TRUE(cfg.AddParameter(n, CFG_STRING, V::String(n)));
    // Five parameters no longer fit in the first four places, and the table is expected to have
    // grown to eight.
    EXPECT_EQ(cfg.Capacity(), 8u);
    // '_' is 0x5F, between 'Z' (0x5A) and 'a' (0x61), so this order comes out only if names are
    // compared in lower case.
    const char* order[] = {"_", "a", "b", "c", "Width"};  // '_' sorts before letters of either case
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_TRUE(cfg.Find(order[i], idx));
        EXPECT_EQ(idx, i) << order[i];
    }
    // A failed search still reports the place where the name would be inserted: "A0" belongs after
    // "a" at 1 and before "b", so idx becomes 2.
    EXPECT_FALSE(cfg.Find("A0", idx));
    EXPECT_EQ(idx, 2u);
    idx = 42;
    // An empty name is turned away before any search, so idx keeps its 42, unlike the search in
    // the empty table above, which set it to 0.
    EXPECT_FALSE(cfg.Find("", idx));
    EXPECT_EQ(idx, 42u);

    // Removing from the middle must close the gap without harming the neighbours, hence the look
    // at "c" afterwards.
    EXPECT_TRUE(cfg.RemoveParameter("B"));
    EXPECT_EQ(cfg.ParamType("b"), CFG_NONE);
    EXPECT_EQ(Str(cfg, "c"), "c");
    EXPECT_EQ(cfg.GetValue("nothing", CFG_STRING).s, nullptr);
    EXPECT_EQ(cfg.GetValue("nothing", CFG_INT).i, 0);
    // The value must stay as small as a pointer; a wider member added to it would fail here.
    EXPECT_EQ(sizeof(V), sizeof(void*));
}

TEST(ZOKConfigMgr, SetValue) {
    ZOKConfigMgr cfg(4);
    Declare(cfg);
    // The last argument decides what happens when the types differ: false refuses the call and
    // keeps the old value, true changes the parameter's type along with its value.
    EXPECT_FALSE(cfg.SetValue("title", CFG_INT, V::Int(5), false));
    EXPECT_EQ(Str(cfg, "title"), "zok");
    EXPECT_TRUE(cfg.SetValue("title", CFG_INT, V::Int(5), true));  // the string is released
    EXPECT_EQ(cfg.ParamType("title"), CFG_INT);
    EXPECT_EQ(cfg.GetValue("title", CFG_INT).i, 5);
    EXPECT_TRUE(cfg.SetValue("title", CFG_STRING, V::String("again"), true));
    // Even with a type change allowed, SetValue does not create a parameter.
    EXPECT_FALSE(cfg.SetValue("nothing", CFG_INT, V::Int(1), true));

    // A string parameter set from its own value.
    EXPECT_TRUE(cfg.SetValue("title", CFG_STRING, cfg.GetValue("title", CFG_STRING)));
    // The new value pointed into the parameter's own storage, so it has to be copied before the
    // old string is released, or the copy would read freed memory.
    EXPECT_EQ(Str(cfg, "title"), "again");
    char mine[] = "caller's";
    EXPECT_TRUE(cfg.SetValue("title", CFG_STRING, V::String(mine)));
    mine[0] = 'X';
    EXPECT_EQ(Str(cfg, "title"), "caller's");  // copied, not kept
    // Null is an accepted string value and replaces the old text; it does not mean "leave
    // unchanged".
    EXPECT_TRUE(cfg.SetValue("title", CFG_STRING, V::String(nullptr)));
    EXPECT_EQ(Str(cfg, "title"), "<null>");
}

// Each case parses one command line with a fresh manager and checks three things: the log text,
// the returned result and one parameter's value. A refused word does not stop the parsing, as the
// case "-width abc -fullscreen" shows by still setting fullscreen.
TEST(ZOKConfigMgr, CommandLine) {
    // A date on the command line is a single word without a time, so it stands for local midnight,
    // and a following "10:20:30" is reported as an ignored value.
    const int june15 = LocalTime(2003, 6, 15, 0, 0, 0);
    // A bool without a value becomes true. A string takes the words up to the next one that is a
    // parameter, joined by single spaces: "My", "Game" gives "My Game". An int accepts "-5"
    // although it begins with a dash. A string at the very end of the line is an error and keeps
    // "zok", but one followed by another parameter becomes null.
    const struct {
        std::vector<const char*> args;
        bool result;
        const char* log;
        const char* check;  // parameter to look at
        std::string value;  // its value as text
    } cases[] = {
        {{"-fullscreen", "-width", "640"}, true, "", "fullscreen", "1"},
        {{"-fullscreen", "-width", "640"}, true, "", "width", "640"},
        {{"-fullscreen", "no"}, true, "", "fullscreen", "0"},
        {{"-fullscreen", "YES"}, true, "", "fullscreen", "1"},
        {{"-fullscreen", "1x"}, true, "", "fullscreen", "1"},
        {{"-width", "-5"}, true, "", "width", "-5"},
        {{"-title", "My", "Game", "-width", "3"}, true, "", "title", "My Game"},
        {{"-title", "-width", "3"}, true, "", "title", "<null>"},
        {{"-title"}, false, "Config: missing value for param -title\n", "title", "zok"},
        {{"foo"}, false, "Config: ignored value foo\n", "width", "320"},
        {{"-width"}, false, "Config: missing value for param -width\n", "width", "320"},
        {{"-width", "abc", "-fullscreen"}, false, "Config: missing value for param -width\n", "fullscreen", "1"},
        {{"-height", "3"}, false, "Config: unknown parameter -height\nConfig: ignored value 3\n", "width", "320"},
        {{"-gamma", "0.25"}, true, "", "gamma", "0.25"},
        {{"-bg", "#FF8000"}, true, "", "bg", "255,128,0,255"},
        {{"-bg", "#FF800010"}, true, "", "bg", "255,128,0,16"},
        {{"-bg", "FF8000"},
         false,
         "Config: missing value for param -bg\nConfig: ignored value FF8000\n",
         "bg",
         "1,2,3,4"},
        {{"-bg", "#FF80"}, false, "", "bg", "1,2,3,4"},
        {{"-when", "2003/06/15", "10:20:30"},
         false,
         "Config: ignored value 10:20:30\n",
         "when",
         std::to_string(june15)},
        {{"-when", "2003/13/15"}, false, "Config: missing value for param -when\n", "when", "1000"},
        {{"-ODD"}, true, "Config: unknown value type 9\n", "width", "320"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const char* a : c.args)
            trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        ZOKConfigMgr cfg(4);
        Declare(cfg);
        // Type 9 is unknown to the manager. The "-ODD" case expects this to be logged while the
        // result stays true.
        EXPECT_TRUE(cfg.AddParameter("odd", 9, V::Int(0)));
        std::vector<char*> argv = {const_cast<char*>("prog")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        bool result = false;
        // CaptureLog returns the logged text, so the result of ParseCL has to leave the lambda
        // through a captured variable.
        EXPECT_EQ(CaptureLog([&] { result = cfg.ParseCL(static_cast<int>(argv.size()), argv.data()); }), c.log);
        EXPECT_EQ(result, c.result);
        // The test passes type 0 and relies on getting the value back whatever the parameter's
        // type; the switch then picks the member that fits.
        const V v = cfg.GetValue(c.check, 0);
        std::string got;
        switch (cfg.ParamType(c.check)) {
            case CFG_BOOL:
                got = v.b ? "1" : "0";
                break;
            case CFG_INT:
                got = std::to_string(v.i);
                break;
            case CFG_FLOAT:
                // to_string writes six decimals, so 0.25 becomes "0.250000" and the first four
                // characters are "0.25".
                got = std::to_string(v.f).substr(0, 4);
                break;
            case CFG_STRING:
                got = Str(cfg, c.check);
                break;
            case CFG_COLOR:
                // Separate channels show the default alpha: "#FF8000" gives 255,128,0 and alpha
                // 255, while "#FF800010" sets alpha to 16.
                got = std::to_string(v.rgba[0]) + "," + std::to_string(v.rgba[1]) + "," + std::to_string(v.rgba[2]) +
                      "," + std::to_string(v.rgba[3]);
                break;
            case CFG_DATE:
                got = std::to_string(v.date);
                break;
        }
        EXPECT_EQ(got, c.value);
    }
    ZOKConfigMgr cfg(4);
    char prog[] = "prog";
    char* only[] = {prog, nullptr};
    // Nothing beyond the program name, or no arguments at all with a null array, counts as
    // success.
    EXPECT_TRUE(cfg.ParseCL(1, only));
    EXPECT_TRUE(cfg.ParseCL(0, nullptr));
}

TEST(ZOKConfigMgr, ConfigurationFile) {
    TempDir dir;
    const std::string path = dir / "game.cfg";
    // The rows that set nothing return false; the last one sets width and returns true despite the
    // unknown type, even though its final line has no newline. Unlike on the command line, a bool
    // needs a value here. A line that starts with blanks has an empty name, which is why "  width
    // 3" is logged as an unknown parameter without a name.
    const struct {
        std::string text;
        bool result;
        const char* log;
    } cases[] = {
        {"width abc\n", false, "Config: bad int value for param width : abc\n"},
        {"fullscreen\n", false, "Config: missing value for param fullscreen\n"},
        {"# only comments\n\nheight 3\n  width 3\n", false,
         "Config: unknown parameter height\nConfig: unknown parameter \n"},
        {"gamma x\nbg 123456\nwhen 2003/06/32\n", false,
         "Config: bad float value for param gamma : x\nConfig: bad color value for param bg : 123456\n"
         "Config: bad date value for param when : 2003/06/32\n"},
        {"odd 1\nwidth 7", true, "Config: unknown value type 9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ZOKConfigMgr cfg(4);
        Declare(cfg);
        EXPECT_TRUE(cfg.AddParameter("odd", 9, V::Int(0)));
        ASSERT_TRUE(WriteAll(path, c.text));
        // Starting from the opposite of the expected result makes the check below depend on what
        // ParseFile really returned.
        bool result = !c.result;
        EXPECT_EQ(CaptureLog([&] { result = cfg.ParseFile(path.c_str()); }), c.log);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(cfg.GetValue("width", CFG_INT).i, c.result ? 7 : 320);  // a bad value keeps the old one
    }

    ZOKConfigMgr cfg(4);
    Declare(cfg);
    // One file mixes the accepted spellings: a leading dash, a name in another case, tabs and
    // blanks as separators, a number followed by other text, words before the '#' of a color, and
    // a date with a time.
    ASSERT_TRUE(WriteAll(path,
                         "-fullscreen yes\r\nTITLE \t My  Game \r\nwidth\t 800x600\ngamma -2.5e1\n"
                         "bg color: #10203040 \nwhen 2003/06/15 10:20:30\n"));
    EXPECT_TRUE(cfg.ParseFile(path.c_str()));
    EXPECT_FALSE(cfg.GetValue("fullscreen", CFG_BOOL).b);  // "yes" followed by a carriage return
    // Blanks before the value are dropped, but those inside and after it stay, as does the
    // carriage return.
    EXPECT_EQ(Str(cfg, "title"), "My  Game \r");
    EXPECT_EQ(cfg.GetValue("width", CFG_INT).i, 800);
    EXPECT_FLOAT_EQ(cfg.GetValue("gamma", CFG_FLOAT).f, -25.0f);
    // The four bytes are red, green, blue, alpha in memory, here 10 20 30 40; read as one number
    // on a little-endian machine, red is the lowest byte.
    EXPECT_EQ(cfg.GetValue("bg", CFG_COLOR).color, 0x40302010u);
    EXPECT_EQ(cfg.GetValue("when", CFG_DATE).date, LocalTime(2003, 6, 15, 10, 20, 30));
    ASSERT_TRUE(WriteAll(path, "fullscreen YES\nbg #0000FF\n"));
    EXPECT_TRUE(cfg.ParseFile(path.c_str()));
    EXPECT_TRUE(cfg.GetValue("fullscreen", CFG_BOOL).b);
    EXPECT_EQ(cfg.GetValue("bg", CFG_COLOR).color, 0xFFFF0000u);

    // A line of 1023 characters is read; a longer one ends the reading there.
    ASSERT_TRUE(WriteAll(
        path, "title " + std::string(1017, 'a') + "\nwidth 1\ntitle " + std::string(1018, 'b') + "\nwidth 2\n"));
    EXPECT_TRUE(cfg.ParseFile(path.c_str()));
    // "title " takes 6 characters, so 1017 more make a line of exactly 1023. The second title line
    // has 1024 and ends the reading, so neither it nor "width 2" takes effect, yet the call
    // succeeds.
    EXPECT_EQ(Str(cfg, "title"), std::string(1017, 'a'));
    EXPECT_EQ(cfg.GetValue("width", CFG_INT).i, 1);
    EXPECT_FALSE(cfg.ParseFile((dir / "missing.cfg").c_str()));
    EXPECT_FALSE(cfg.ParseFile(static_cast<const char*>(nullptr)));
}

TEST(ZOKConfigMgr, SaveWritesTheFile) {
    TempDir dir;
    const std::string path = dir / "out.cfg";
    ZOKConfigMgr cfg(4);
    EXPECT_TRUE(cfg.AddParameter("c", CFG_INT, V::Int(-3)));
    EXPECT_TRUE(cfg.AddParameter("a", CFG_BOOL, V::Bool(true)));
    // The line breaks inside this string are written as they are, so the value spreads over two
    // lines of the file, and the reader below takes the second one for a parameter named
    // "lines\r".
    EXPECT_TRUE(cfg.AddParameter("b", CFG_STRING, V::String("two\nlines\r")));
    EXPECT_TRUE(cfg.AddParameter("e", CFG_STRING, V::String(nullptr)));
    EXPECT_TRUE(cfg.AddParameter("f1", CFG_FLOAT, V::Float(0.5f)));
    EXPECT_TRUE(cfg.AddParameter("f2", CFG_FLOAT, V::Float(1e7f)));
    EXPECT_TRUE(cfg.AddParameter("f3", CFG_FLOAT, V::Float(100.0f)));
    EXPECT_TRUE(cfg.AddParameter("g", CFG_COLOR, V::Color(255, 128, 0, 7)));
    EXPECT_TRUE(cfg.AddParameter("h", CFG_DATE, V::Date(LocalTime(2003, 6, 15, 10, 20, 30))));
    // A parameter of type 0 is saved as its name and a tab, with no value.
    EXPECT_TRUE(cfg.AddParameter("i", 0, V::Int(5)));
    ASSERT_TRUE(cfg.Save(path.c_str(), "my game"));
    // The rows come in table order, sorted by name, not in the order of the calls above. A null
    // string leaves the value empty, and large floats appear in exponent form.
    EXPECT_EQ(Text(path),
              "#\n# my game\n# Configuration file\n#\n\n"
              "a\ttrue\nb\ttwo\nlines\r\nc\t-3\ne\t\nf1\t0.5\nf2\t1e+07\nf3\t100\ng\t#FF8000\n"
              "h\t2003/06/15 10:20:30\ni\t\n");

    // Without a comment, over the old file, whose permissions stay.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ZOKConfigMgr small(4);
    EXPECT_TRUE(small.AddParameter("k", CFG_BOOL, V::Bool(false)));
    ASSERT_TRUE(small.Save(path.c_str(), nullptr));
    // Comparing the whole text also proves that nothing of the longer old file is left behind.
    EXPECT_EQ(Text(path), "#\n# Configuration file\n#\n\nk\tfalse\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // What Save writes, the file reader reads back (alpha is not saved).
    ZOKConfigMgr back(4);
    // Only some names are declared, so the reader logs b, e, f3 and i as unknown. The values start
    // out empty, so whatever is found later must come from the file.
    for (const char* n : {"a", "c", "f1", "f2", "g", "h"})
        EXPECT_TRUE(back.AddParameter(n, cfg.ParamType(n), V()));
    ASSERT_TRUE(cfg.Save(path.c_str(), nullptr));
    EXPECT_EQ(CaptureLog([&] { EXPECT_TRUE(back.ParseFile(path.c_str())); }),
              "Config: unknown parameter b\nConfig: unknown parameter lines\r\nConfig: unknown parameter e\n"
              "Config: unknown parameter f3\nConfig: unknown parameter i\n");
    EXPECT_TRUE(back.GetValue("a", CFG_BOOL).b);
    EXPECT_EQ(back.GetValue("c", CFG_INT).i, -3);
    EXPECT_EQ(back.GetValue("f2", CFG_FLOAT).f, 1e7f);
    // Alpha was 7 when saved but is not in the file, so it comes back as 255: bytes FF 80 00 FF,
    // read as 0xFF0080FF.
    EXPECT_EQ(back.GetValue("g", CFG_COLOR).color, 0xFF0080FFu);
    EXPECT_EQ(back.GetValue("h", CFG_DATE).date, cfg.GetValue("h", CFG_DATE).date);
}

// A save that cannot complete reports it and leaves the old file.
TEST(ZOKConfigMgr, SaveFailures) {
    TempDir dir;
    ZOKConfigMgr cfg(4);
    Declare(cfg);
    EXPECT_FALSE(cfg.Save((dir / "no/dir/x.cfg").c_str(), nullptr));
    // On Linux this device can be opened, but writes to it fail for lack of space, so the error
    // shows up only while writing or closing.
    EXPECT_FALSE(cfg.Save("/dev/full", nullptr));
    EXPECT_FALSE(cfg.Save(static_cast<const char*>(nullptr), nullptr));
    unsigned char small[40];
    ZOKMemFile mem(sizeof small, ZOKResFile::READ | ZOKResFile::WRITE, small, false);
    EXPECT_FALSE(cfg.Save(mem, nullptr));

    const std::string path = dir / "keep.cfg";
    ASSERT_TRUE(WriteAll(path, "old\n"));
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0755), 0);
    // The link is relative to its own directory and may be made before its target. That target
    // then becomes a directory, which a save through the link cannot replace with a file.
    ASSERT_EQ(symlink("locked/dir-is-not-a-file", (dir / "link.cfg").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "locked/dir-is-not-a-file").c_str(), 0755), 0);
    EXPECT_FALSE(cfg.Save((dir / "link.cfg").c_str(), nullptr));
    EXPECT_EQ(Text(path), "old\n");

    // A disk that fills up midway: the old settings stay as they were.
    const pid_t pid = fork();
    // The size limit applies to a whole process and could not be raised again here, so the save
    // runs in a child and the test process keeps its own limits.
    if (pid == 0) {
        // By default this signal kills the process at the limit; ignored, it lets the write fail
        // with an error that Save can report.
        signal(SIGXFSZ, SIG_IGN);
        // The header with this comment is already 68 bytes long, so 60 bytes are used up before
        // the first parameter.
        const struct rlimit lim = {60, 60};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(2);
        // The child reports through its exit code: 0 when Save failed as expected, 1 when it
        // succeeded, 2 when the limit could not be set. _exit skips the exit handlers and buffered
        // output inherited from the test program.
        _exit(cfg.Save(path.c_str(), "a comment long enough to pass the limit") ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Text(path), "old\n");
}

TEST(ZOKConfigMgr, PrintInfo) {
    ZOKConfigMgr cfg(4);
    Declare(cfg);
    EXPECT_TRUE(cfg.SetValue("title", CFG_STRING, V::String(nullptr)));
    EXPECT_TRUE(cfg.AddParameter("odd", 9, V::Int(0)));
    const time_t t = 1000;
    char when[64];
    // The date text depends on the local time zone, so it is computed here. ctime_r ends it with a
    // newline, which is why " (1000)" stands on a line of its own in the expected text.
    ASSERT_NE(ctime_r(&t, when), nullptr);
    EXPECT_EQ(CaptureLog([&] { cfg.PrintInfo(); }),
              "Configuration (7 parameters):\n"
              "- bg (color): #010203 [1, 2, 3, 4]\n"
              "- fullscreen (bool): false\n"
              "- gamma (float): 1.500000\n"
              "- odd (- title (string): \n"
              "- when (date): " +
                  std::string(when) +
                  " (1000)\n"
                  "- width (int): 320\n");
}
