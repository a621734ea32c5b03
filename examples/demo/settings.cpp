/*
 * Builds one Settings object from defaults, a configuration file and the command line, and can
 * write it back. Load first picks out the options the program handles itself, because the
 * configuration file's path must be known before that file is read, and leaves the rest to a
 * ZOKConfigMgr. Declare fills that table from the settings and Read copies the results back, while
 * Save needs Declare alone, with the current values standing as defaults.
 */
#include "settings.h"

#include <zok.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char* const USAGE =
    "usage: zokdemo [OPTIONS]\n"
    "  -gl                 draw with OpenGL instead of the software screen\n"
    "  -fullscreen         full screen instead of a window\n"
    "  -lang NAME          language: English or Deutsch\n"
    "  -player NAME        name entered in the high-score table\n"
    "  -volume N           sound effects volume, 0 to 128 (100)\n"
    "  -music N            music volume, 0 (off) to 128 (80)\n"
    "  -autopilot          the ship steers itself\n"
    "  -frames N           quit after N frames (50 a second); 200 without a display\n"
    "  -seed N             start of the random sequence (2027)\n"
    "  -shots PREFIX       screenshot files PREFIX000.bmp, PREFIX001.bmp, ... (zokdemo)\n"
    "  -audiofile PATH     write the mixed sound to PATH (raw signed 16-bit stereo 44100 Hz)\n"
    "  -data ARCHIVE       the game data (data.zok next to the program)\n"
    "  -mods DIR           a directory whose files replace those of the archive\n"
    "  -scores PATH        the high-score file (~/.zokdemo.scores)\n"
    "  -config PATH        the configuration file (~/.zokdemo.cfg), read before the command line\n"
    "  -save               write the settings to the configuration file on exit\n"
    "  -help               this text\n"
    "Keys: left and right arrows move, Space starts a round, P pauses, F12 takes a screenshot, Esc quits.\n";

// Without HOME, or with an empty one, the bare name is returned, which is relative to the working
// directory. With HOME=/home/u, ".zokdemo.cfg" becomes "/home/u/.zokdemo.cfg".
std::string Home(const char* file) {
    const char* home = getenv("HOME");
    return home && *home ? std::string(home) + "/" + file : std::string(file);
}

// Null becomes the empty text here, since building a std::string from a null pointer is undefined.
std::string GetText(const ZOKConfigMgr& cfg, const char* name) {
    const char* s = cfg.GetValue(name, CFG_STRING).s;
    return s ? s : "";
}

// The table of the demo's parameters with the values of s as defaults.
void Declare(ZOKConfigMgr& cfg, const Settings& s) {
    using V = ZOKConfigMgr::CfgValue;
    // A new setting needs a line here and one in Read with the same name and CFG_ type; otherwise
    // its parsed value never reaches Settings.
    cfg.AddParameter("gl", CFG_BOOL, V::Bool(s.gl));
    cfg.AddParameter("fullscreen", CFG_BOOL, V::Bool(s.fullscreen));
    cfg.AddParameter("autopilot", CFG_BOOL, V::Bool(s.autopilot));
    cfg.AddParameter("frames", CFG_INT, V::Int(s.frames));
    cfg.AddParameter("seed", CFG_INT, V::Int(s.seed));
    cfg.AddParameter("volume", CFG_INT, V::Int(s.volume));
    cfg.AddParameter("music", CFG_INT, V::Int(s.music));
    cfg.AddParameter("lang", CFG_STRING, V::String(s.lang.c_str()));
    cfg.AddParameter("player", CFG_STRING, V::String(s.player.c_str()));
    cfg.AddParameter("shots", CFG_STRING, V::String(s.shots.c_str()));
    cfg.AddParameter("data", CFG_STRING, V::String(s.data.c_str()));
    cfg.AddParameter("mods", CFG_STRING, V::String(s.mods.c_str()));
    cfg.AddParameter("audiofile", CFG_STRING, V::String(s.audiofile.c_str()));
    cfg.AddParameter("scores", CFG_STRING, V::String(s.scores.c_str()));
}

void Read(const ZOKConfigMgr& cfg, Settings& s) {
    s.gl = cfg.GetValue("gl", CFG_BOOL).b;
    s.fullscreen = cfg.GetValue("fullscreen", CFG_BOOL).b;
    s.autopilot = cfg.GetValue("autopilot", CFG_BOOL).b;
    s.frames = cfg.GetValue("frames", CFG_INT).i;
    s.seed = cfg.GetValue("seed", CFG_INT).i;
    s.volume = cfg.GetValue("volume", CFG_INT).i;
    s.music = cfg.GetValue("music", CFG_INT).i;
    s.lang = GetText(cfg, "lang");
    s.player = GetText(cfg, "player");
    s.shots = GetText(cfg, "shots");
    s.data = GetText(cfg, "data");
    s.mods = GetText(cfg, "mods");
    s.audiofile = GetText(cfg, "audiofile");
    s.scores = GetText(cfg, "scores");
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

bool Settings::Load(int argc, char** argv, int& exit_code) {
    // "--name" is taken as "-name"; -config, -save and -help are the program's own.
    std::vector<std::string> args{argc > 0 ? argv[0] : "zokdemo"};
    // Both paths are set before the scan and before Declare: -config can still replace the first,
    // and the second enters the table as the default for "scores".
    config = Home(".zokdemo.cfg");
    scores = Home(".zokdemo.scores");
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a.size() > 2 && a[0] == '-' && a[1] == '-') a.erase(0, 1);
        if (a == "-help" || a == "-h") {
            fputs(USAGE, stdout);
            exit_code = 0;
            return false;
        }
        if (a == "-save") {
            save = true;
            continue;
        }
        if (a == "-config") {
            if (i + 1 >= argc) {
                fprintf(stderr, "zokdemo: -config needs a file name\n");
                exit_code = 2;
                return false;
            }
            // Stepping i past the file name keeps it out of args, so ParseCL sees neither it nor
            // -config. If the option is repeated, the last one counts.
            config = argv[++i];
            continue;
        }
        args.push_back(a);
    }

    ZOKConfigMgr cfg(16);
    Declare(cfg, *this);
    cfg.ParseFile(config.c_str());  // a missing file leaves the defaults
    // These pointers lead into the strings of args, so args must not change until ParseCL is done.
    // The closing null mirrors argv and is not counted in the size passed.
    std::vector<char*> ptrs;
    for (std::string& a : args)
        ptrs.push_back(&a[0]);
    ptrs.push_back(nullptr);
    if (!cfg.ParseCL((int)args.size(), ptrs.data())) {
        fputs(USAGE, stderr);
        exit_code = 2;
        return false;
    }
    Read(cfg, *this);
    // Clamping after Read covers the file and the command line alike: 200 becomes 128 and -5
    // becomes 0.
    volume = Clamp(volume, 0, 128);
    music = Clamp(music, 0, 128);
    if (frames < 0) frames = 0;

    const char* display = getenv("DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    // An unset or empty DISPLAY counts as no display, and so does SDL's dummy driver even with
    // DISPLAY=:0. Autopilot() and Frames() depend on the result.
    headless = !display || !*display || (driver && strcmp(driver, "dummy") == 0);
    return true;
}

// The config, save and headless members are not in the table, so they are not stored.
bool Settings::Save() const {
    ZOKConfigMgr cfg(16);
    Declare(cfg, *this);
    // An empty value would read back as a missing one.
    for (const char* name : {"lang", "player", "shots", "data", "mods", "audiofile", "scores"})
        if (!cfg.GetValue(name, CFG_STRING).s) cfg.RemoveParameter(name);
    return cfg.Save(config.c_str(), "zokdemo settings; command-line options override them");
}
