// The demo game run as a player would run it without a display: software screen on SDL's dummy driver, then
// OpenGL on an X server, both with sound going to a file. Its screenshots are read back with ImageMagick and
// its sound is searched for the tones the music and the pickup effect are made of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../examples/demo/demo_data.h"
#include "../testutil.h"
#include "ZOKArchZOK.h"
#include "ZOKFont.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"
#include "ZOKResFinder.h"
#include "ZOKScore.h"
#include "ZOKTranslator.h"

namespace {

using zoktest::TempDir;

const int FRAMES = 200;  // 4 seconds
const unsigned RATE = 44100;

struct Outcome {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the game in dir with a fresh configuration, score file and language; env prefixes the command.
Outcome Play(const TempDir& dir, const std::string& env, const std::string& args) {
    std::string cmd = "cd '" + dir.Path() + "' && " + env + " '" + ZOKDEMO + "' -config '" + (dir / "none.cfg") +
                      "' -scores '" + (dir / "hi.scores") + "' -player tester " + args + " 2>'" + (dir / "err.txt") +
                      "'";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        r.out += buf;
    r.status = pclose(p);
    const auto err = zoktest::ReadAll(dir / "err.txt");
    r.err.assign(err.begin(), err.end());
    return r;
}

// The prefix of a run on an X display (a virtual one when there is none). SDL unloads the X and GL libraries
// when it shuts down, after which a leak checker can no longer tell their leaks, which it suppresses, from the
// game's: these runs check memory errors only (the headless run checks leaks too).
std::string OnX() {
    const char* display = getenv("DISPLAY");
    const char* asan = getenv("ASAN_OPTIONS");
    return std::string(display && *display ? "" : "xvfb-run -a -s '-screen 0 1024x768x24' ") +
           "env -u SDL_VIDEODRIVER ASAN_OPTIONS='" + (asan ? asan : "") + ":detect_leaks=0' ";
}

// The path a line "zokdemo: WHAT PATH..." names, or empty.
std::string Said(const std::string& out, const std::string& what) {
    const std::string key = "zokdemo: " + what + " ";
    size_t at = out.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    return out.substr(at, out.find_first_of(" \n", at) - at);
}

struct Rgb {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    const unsigned char* At(int x, int y) const { return &px[3 * ((size_t)y * w + x)]; }
    bool Is(int x, int y, const unsigned char* c) const {
        const unsigned char* p = At(x, y);
        return p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
    }
};

// ImageMagick's reading of a BMP file.
Rgb Decode(const std::string& bmp, const TempDir& dir) {
    Rgb img;
    std::string raw = dir / "decoded.rgb";
    if (!zoktest::Run("identify -format '%w %h' '" + bmp + "' > '" + raw + ".size' && convert '" + bmp +
                      "' -depth 8 rgb:'" + raw + "'"))
        return img;
    auto size = zoktest::ReadAll(raw + ".size");
    if (sscanf(std::string(size.begin(), size.end()).c_str(), "%d %d", &img.w, &img.h) != 2) return img;
    img.px = zoktest::ReadAll(raw);
    if (img.px.size() != (size_t)img.w * img.h * 3) img.w = img.h = 0;
    return img;
}

// Power of one frequency in a stretch of mono samples (Goertzel).
double Power(const std::vector<float>& s, size_t from, size_t n, double hz) {
    const double k = 2 * std::cos(2 * M_PI * hz / RATE);
    double a = 0, b = 0;
    for (size_t i = from; i < from + n && i < s.size(); i++) {
        double c = s[i] + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

// The first window, in steps of a quarter window, where hz stands far above its neighbours; -1 when none.
long ToneAt(const std::vector<float>& s, double hz, size_t window) {
    for (size_t at = 0; at + window <= s.size(); at += window / 4) {
        const double p = Power(s, at, window, hz);
        const double side = std::max(Power(s, at, window, hz * 0.9), Power(s, at, window, hz * 1.1));
        if (p > 1e6 && p > 50 * side) return (long)at;
    }
    return -1;
}

std::vector<float> Mono(const std::string& path) {
    auto bytes = zoktest::ReadAll(path);
    std::vector<float> s;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        int l = (short)(bytes[i] | bytes[i + 1] << 8), r = (short)(bytes[i + 2] | bytes[i + 3] << 8);
        s.push_back((l + r) / 2.0f);
    }
    return s;
}

// The game's data as a test reads it: the font, the palette and the English strings.
struct Data {
    ZOKFont font{nullptr};
    ZOKPal pal{0u};
    std::vector<std::string> english, deutsch;

    bool Load(const TempDir& dir) {
        ZOKResFinder finder;
        if (!finder.AddSource(DEMO_ARCHIVE, false)) return false;
        ZOKResFile* f = finder.FindRes(demo::FONT);
        bool ok = f && font.Load(*f, 0);
        delete f;
        f = finder.FindRes(demo::PALETTE);
        ok = ok && f && pal.Load(*f, 0);
        delete f;
        // The translator reads directories.
        std::string lang = dir / "lang";
        ok = ok && zoktest::Run("'" + std::string(ZOK_BINARY_DIR) + "/zokarc' -q extract '" + DEMO_ARCHIVE + "' '" +
                                lang + "'");
        ZOKTranslator* tr = ZOKTranslator::Singleton();
        ok = ok && tr->Init(lang.c_str(), ".lng") == 2;
        for (auto* table : {&english, &deutsch}) {
            ok = ok && tr->LoadName(table == &english ? "English" : "Deutsch");
            for (unsigned id = 0; ok && id < demo::STR_COUNT; id++)
                table->push_back(tr->GetString(id) ? tr->GetString(id) : "");
        }
        delete tr;
        return ok;
    }

    const unsigned char* Colour(unsigned index) const { return &pal.colours[index].r; }
};

class Demo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        data = new Data;
        loaded = data->Load(*dir);
        soft = Play(*dir, "env -u DISPLAY -u SDL_VIDEODRIVER -u SDL_AUDIODRIVER", "-shots soft");
        gl = Play(*dir, OnX(), "--gl --autopilot -frames " + std::to_string(FRAMES) + " -shots gl -audiofile gl.raw");
    }
    static void TearDownTestSuite() {
        delete data;
        delete dir;
    }

    static TempDir* dir;
    static Data* data;
    static bool loaded;
    static Outcome soft, gl;
};

TempDir* Demo::dir;
Data* Demo::data;
bool Demo::loaded;
Outcome Demo::soft, Demo::gl;

// Without a display the game plays by itself and names the files it wrote.
TEST_F(Demo, HeadlessRunSaysWhereItsOutputIs) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(soft.status, 0) << soft.out;
    EXPECT_EQ(Said(soft.out, "screenshot"), dir->Path() + "/soft000.bmp");
    EXPECT_EQ(Said(soft.out, "sound written to"), dir->Path() + "/zokdemo-audio.raw");
    EXPECT_TRUE(zoktest::ReadAll(dir->Path() + "/soft000.bmp").size() > 0);
}

// Sky, sprites and text on the 8-bit screen: every visible pixel comes from the palette the fade ended on, the
// sprites' key colour never shows, and the title is the English one, centred.
TEST_F(Demo, SoftwareScreenshotShowsTheScene) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(soft.status, 0);
    Rgb shot = Decode(dir->Path() + "/soft000.bmp", *dir);
    ASSERT_EQ(shot.w, demo::SCREEN_W);
    ASSERT_EQ(shot.h, demo::SCREEN_H);

    int sky_rows = 0, key = 0;
    for (int y = 0; y < shot.h; y++) {
        const unsigned char* sky = data->Colour(demo::SKY_FIRST + y * demo::SKY_COUNT / demo::SCREEN_H);
        int n = 0;
        for (int x = 0; x < shot.w; x++) {
            n += shot.Is(x, y, sky);
            key += shot.Is(x, y, data->Colour(demo::KEY));
        }
        sky_rows += n > shot.w / 2;
    }
    EXPECT_EQ(sky_rows, shot.h) << "rows whose most pixels are their sky shade";
    EXPECT_EQ(key, 0) << "pixels of the transparent colour";

    // The title's ink spans exactly its measured width, centred; the shadow lies 2 pixels lower right.
    const std::string& title = data->english[demo::STR_TITLE];
    const int w = (int)data->font.TextWidth(title.c_str());
    int x1 = shot.w, x2 = -1, shadow = 0;
    for (int y = 8; y < 8 + data->font.ascent; y++)
        for (int x = shot.w / 4; x < shot.w * 3 / 4; x++) {
            if (shot.Is(x, y, data->Colour(demo::TEXT))) {
                x1 = std::min(x1, x);
                x2 = std::max(x2, x);
                shadow += shot.Is(x + 2, y + 2, data->Colour(demo::SHADOW)) ||
                          shot.Is(x + 2, y + 2, data->Colour(demo::TEXT));
            }
        }
    EXPECT_EQ(x1, shot.w / 2 - w / 2);
    EXPECT_EQ(x2 - x1 + 1, w);
    EXPECT_GT(shadow, 0);

    // The ship: its hull colour only inside one sprite-sized box on its row.
    int sx1 = shot.w, sx2 = -1, sy1 = shot.h, sy2 = -1;
    for (int y = 0; y < shot.h; y++)
        for (int x = 0; x < shot.w; x++)
            if (shot.Is(x, y, data->Colour(demo::SHIP_BODY))) {
                sx1 = std::min(sx1, x), sx2 = std::max(sx2, x), sy1 = std::min(sy1, y), sy2 = std::max(sy2, y);
            }
    ASSERT_GE(sx2, 0) << "no ship";
    EXPECT_LE(sx2 - sx1 + 1, demo::SHIP_W);
    EXPECT_EQ(sy1, demo::SCREEN_H - demo::SHIP_H - 32);
    EXPECT_LE(sy2 - sy1 + 1, demo::SHIP_H);
}

// The same seed and frames give the same scene; OpenGL draws it pixel for pixel as the software screen does.
TEST_F(Demo, OpenGLScreenshotMatchesTheSoftwareOne) {
    ASSERT_TRUE(loaded);
    ASSERT_EQ(gl.status, 0) << gl.out;
    EXPECT_EQ(gl.err.find("OpenGL"), std::string::npos) << "drawn without OpenGL: " << gl.err;
    EXPECT_EQ(Said(gl.out, "screenshot"), dir->Path() + "/gl000.bmp");
    Rgb a = Decode(dir->Path() + "/soft000.bmp", *dir);
    Rgb b = Decode(dir->Path() + "/gl000.bmp", *dir);
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    ASSERT_GT(a.w, 0);
    size_t differ = 0;
    for (size_t i = 0; i < a.px.size(); i += 3)
        differ += a.px[i] != b.px[i] || a.px[i + 1] != b.px[i + 1] || a.px[i + 2] != b.px[i + 2];
    EXPECT_LE(differ, a.px.size() / 3 / 1000) << "pixels that differ";
}

// Both runs wrote about four seconds of sound: the music from its first note on, and the pickup effect (made
// at 22050 Hz, so its pitch shows that the mixer converted its rate) once the ship caught a star.
TEST_F(Demo, SoundHoldsTheMusicAndTheEffects) {
    ASSERT_TRUE(loaded);
    for (const char* file : {"zokdemo-audio.raw", "gl.raw"}) {
        SCOPED_TRACE(file);
        std::vector<float> s = Mono(dir->Path() + "/" + file);
        EXPECT_GT(s.size(), RATE * 3);
        EXPECT_LT(s.size(), RATE * 12);
        const long first = ToneAt(s, demo::MUSIC_FIRST_HZ, 4096);
        EXPECT_GE(first, 0) << "no music";
        EXPECT_LT(first, (long)RATE * 2);
        EXPECT_GE(ToneAt(s, demo::PICKUP_HZ, 2048), 0) << "no pickup";
    }
    EXPECT_EQ(soft.out.find("scored 0 "), std::string::npos) << soft.out;
}

// The result entered the score file under the player's name.
TEST_F(Demo, ScoreIsKept) {
    ASSERT_EQ(soft.status, 0);
    int score = -1;
    size_t at = soft.out.find("tester scored ");
    ASSERT_NE(at, std::string::npos) << soft.out;
    sscanf(soft.out.c_str() + at, "tester scored %d", &score);
    ZOKScore table(10);
    ASSERT_TRUE(table.Load((dir->Path() + "/hi.scores").c_str()));
    ASSERT_GE(table.Length(), 1u);
    EXPECT_STREQ(table[0].name, "tester");
    EXPECT_EQ(table[0].score, score);
}

// Settings from a configuration file: another language changes the text on screen.
TEST_F(Demo, ConfigurationFileChoosesTheLanguage) {
    ASSERT_TRUE(loaded);
    TempDir run;
    ASSERT_TRUE(zoktest::WriteAll(run / "de.cfg", std::string("# test\nlang Deutsch\nframes 5\n")));
    std::string cmd = "cd '" + run.Path() + "' && env -u DISPLAY '" + ZOKDEMO + "' -config de.cfg -scores hi -shots de";
    ASSERT_TRUE(zoktest::Run(cmd + " >/dev/null 2>&1"));
    Rgb shot = Decode(run / "de000.bmp", run);
    ASSERT_EQ(shot.w, demo::SCREEN_W);
    // The bottom line is the German tagline: its ink spans the German width.
    const std::string& line = data->deutsch[demo::STR_TAGLINE];
    const int w = (int)data->font.TextWidth(line.c_str());
    ASSERT_NE(w, (int)data->font.TextWidth(data->english[demo::STR_TAGLINE].c_str()));
    int x1 = shot.w, x2 = -1;
    for (int y = demo::SCREEN_H - 28; y < demo::SCREEN_H - 28 + data->font.ascent; y++)
        for (int x = 0; x < shot.w; x++)
            if (shot.Is(x, y, data->Colour(demo::TEXT))) x1 = std::min(x1, x), x2 = std::max(x2, x);
    EXPECT_EQ(x2 - x1 + 1, w);
}

// In a window the keyboard plays: the ship follows the arrow key, F12 saves a numbered screenshot, Esc quits
// long before the frame limit.
TEST_F(Demo, KeyboardPlaysInAWindow) {
    ASSERT_TRUE(loaded);
    TempDir run;
    ASSERT_TRUE(zoktest::Run(OnX() + "'" + KEYS_SCRIPT + "' '" + ZOKDEMO + "' '" + run.Path() + "'"));
    auto out = zoktest::ReadAll(run / "keys.out");
    const std::string said(out.begin(), out.end());
    EXPECT_EQ(Said(said, "screenshot"), run / "key000.bmp") << said;
    EXPECT_NE(said.find("zokdemo: zok scored"), std::string::npos) << said;
    EXPECT_TRUE(zoktest::ReadAll(run / "key001.bmp").empty()) << "Esc did not quit";
    Rgb shot = Decode(run / "key000.bmp", run);
    ASSERT_EQ(shot.w, demo::SCREEN_W);
    int x1 = -1;  // the ship only shows once Space started a round
    for (int y = 0; y < shot.h && x1 < 0; y++)
        for (int x = 0; x < shot.w && x1 < 0; x++)
            if (shot.Is(x, y, data->Colour(demo::SHIP_BODY))) x1 = x;
    EXPECT_GT(x1, demo::SCREEN_W / 2 + 40) << "the ship did not move right";
}

}  // namespace
