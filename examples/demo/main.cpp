// zokdemo: a small complete game on zok. Its data comes from one archive built with the library; it draws on
// the software screen or with OpenGL, plays sound effects and streamed music through the mixer and keeps a
// high-score table. Without a display it plays itself for a few seconds on SDL's dummy video and disk audio
// drivers and says where it wrote its screenshot and sound.
#include <zok.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "demo_data.h"
#include "game.h"
#include "settings.h"
#include "view.h"

namespace {

// 20 ms a frame makes 50 steps a second, the rate the speeds in the game are counted in.
const unsigned FRAME_MS = 20;

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = ZOKFileUtils::GetCWD();
    // The path is returned still relative then, so callers can't count on a leading slash.
    if (!cwd) return path;  // a working directory removed under the game
    std::string abs = std::string(cwd) + "/" + path;
    delete[] cwd;
    return abs;
}

// The screenshot BMPScreenshot writes next: the first free number.
std::string NextShot(const std::string& prefix) {
    char name[16];
    // Tries 000 to 998 and gives an empty string when all of them are taken, which main's last
    // screenshot checks for.
    for (int i = 0; i < 999; i++) {
        snprintf(name, sizeof name, "%03d.bmp", i);
        if (!ZOKFileUtils::FileExist((prefix + name).c_str())) return prefix + name;
    }
    return "";
}

// The translator reads language files from a directory: the ones the archive lists are copied to a private
// one, read, and removed again.
bool LoadStrings(ZOKResMgr& mgr, const ZOKResFinder& finder, const std::string& lang, std::vector<std::string>& out) {
    ZOKText* list = dynamic_cast<ZOKText*>(mgr.Load(ZOKResMgr::RES_TEXT, demo::LANGUAGES, 0, true));
    if (!list) return false;
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zokdemo.XXXXXX";
    if (!mkdtemp(dir)) {
        mgr.Release(list);
        return false;
    }
    std::vector<std::string> copied;
    for (unsigned i = 0; i < list->Size(); i++) {
        const char* name = list->GetString(i);
        // A name with a slash would point outside the private directory or into a subdirectory
        // that does not exist there.
        if (!name || strchr(name, '/')) continue;
        std::unique_ptr<ZOKResFile> in(finder.FindRes(name));
        if (!in) continue;
        std::string path = std::string(dir) + "/" + name;
        // This file hides the string list of the same name until the end of the loop body, where
        // it is destroyed, before the translator looks at the directory.
        ZOKFile out(path.c_str(), ZOKFile::READ | ZOKFile::WRITE | ZOKFile::TRUNC | ZOKFile::CREATE);
        // The size is the position at the end of the resource; the read position then has to go
        // back to the start for the copy.
        in->SeekEnd();
        const unsigned size = in->GetPos();
        in->SeekStart();
        if (ZOKFileUtils::CopyData(in.get(), &out, size) == size) copied.push_back(path);
    }
    mgr.Release(list);

    ZOKTranslator* tr = ZOKTranslator::Singleton();
    const unsigned found = tr->Init(dir, ".lng");
    bool ok = found > 0 && tr->LoadName(lang.c_str());
    // An unknown language is not fatal as long as some file was found: the choices are printed and
    // another load is tried, whose result decides.
    if (!ok && found > 0) {
        fprintf(stderr, "zokdemo: no language \"%s\"; the archive has:", lang.c_str());
        for (unsigned i = 0; i < found; i++)
            fprintf(stderr, " %s", tr->GetLangName(i));
        fprintf(stderr, "\n");
        ok = tr->Load(nullptr, 0);
    }
    // A missing string still gets an empty entry, so that the index in the list stays equal to the
    // string's id.
    for (unsigned id = 0; ok && id < demo::STR_COUNT; id++) {
        const char* s = tr->GetString(id);
        out.push_back(s ? s : "");
    }
    // The strings were copied into the list above, so they outlive the translator.
    delete tr;
    for (const std::string& path : copied)
        unlink(path.c_str());
    rmdir(dir);
    return ok;
}

// Wraps the mixer with the two effects and the music. A sound that fails to load does not make
// Open fail, so each of the pointers may be null, and Close skips those.
class Sound {
  public:
    bool Open(ZOKResMgr& mgr, const Settings& s) {
        m_mixer = ZOKMixer::Singleton();
        if (!m_mixer->Init(AUDIO_S16LSB, 44100, 0, true, 8)) return false;
        m_volume = (unsigned char)s.volume;
        m_pickup = Load(mgr, demo::PICKUP);
        m_crash = Load(mgr, demo::CRASH);
        // With the music volume at 0 the tune is not even loaded.
        if (s.music > 0) {
            m_music = dynamic_cast<ZOKMusic*>(mgr.Load(ZOKResMgr::RES_MUSIC, demo::MUSIC, 0, true));
            if (m_music) {
                m_music->SetMixerFormat();
                m_mixer->PlayMusic(m_music, 0, (unsigned char)s.music, 255, 127);
            }
        }
        m_mixer->Unpause();
        return true;
    }

    void Play(const Events& ev) {
        if (!m_mixer || !(ev.caught || ev.hit)) return;
        // The left edge maps to -100, the middle to 0 and the right edge to 100.
        const int pan = (int)(ev.x * 200 / demo::SCREEN_W) - 100;  // the effect sounds from where it happened
        // If a star and a rock touch the ship in the same frame, only the crash is heard.
        m_mixer->PlaySound(ev.hit ? m_crash : m_pickup, 0xFFFFFFFFu, m_volume, 1, pan);
    }

    // The device closes before the sounds go.
    void Close(ZOKResMgr& mgr) {
        if (!m_mixer) return;
        m_mixer->Exit();
        // The casts to the common base give the list a single element type.
        for (ZOKResource* r : {(ZOKResource*)m_pickup, (ZOKResource*)m_crash, (ZOKResource*)m_music})
            if (r) mgr.Release(r);
        delete m_mixer;
        m_mixer = nullptr;
    }

  private:
    ZOKSound* Load(ZOKResMgr& mgr, const char* name) {
        ZOKSound* snd = dynamic_cast<ZOKSound*>(mgr.Load(ZOKResMgr::RES_SOUND, name, 0, true));
        if (snd) snd->SetMixerFormat();
        return snd;
    }

    ZOKMixer* m_mixer = nullptr;
    ZOKSound* m_pickup = nullptr;
    ZOKSound* m_crash = nullptr;
    ZOKMusic* m_music = nullptr;
    unsigned char m_volume = 100;
};

// Keeps the table in memory and writes it to its file after each result that makes it. Best relies
// on the highest score being in row 0.
class Scores {
  public:
    explicit Scores(const std::string& path) : m_path(path), m_table(10, ZOKScore::SCORE_HIGH_FIRST, 0) {
        m_table.Load(path.c_str());  // a missing or broken file leaves the empty table
    }

    int Best() const { return m_table.Length() ? Row(0).score : 0; }

    /** Enters a result. \returns whether it made the table. */
    bool Enter(const std::string& player, int score, int level) {
        ZOKScoreEntry e{};
        // snprintf cuts a name that is too long and still ends it with a zero.
        snprintf(e.name, sizeof e.name, "%s", player.c_str());
        e.score = score;
        e.level = level;
        if (m_table.Add(&e) < 0) return false;
        // A failed save is only reported; the entry stays in the table for this run, so the result
        // still counts as entered.
        if (!m_table.Save(m_path.c_str(), true))
            fprintf(stderr, "zokdemo: can not save the high scores to %s\n", m_path.c_str());
        return true;
    }

    // The rows are copies, cut to the table's length, so main has to ask again after each Enter.
    std::vector<std::pair<std::string, int>> Top(unsigned n) const {
        std::vector<std::pair<std::string, int>> rows;
        for (unsigned i = 0; i < n && i < m_table.Length(); i++)
            rows.emplace_back(Row(i).name, Row(i).score);
        return rows;
    }

  private:
    const ZOKScoreEntry& Row(unsigned i) const { return m_table[i]; }

    std::string m_path;
    ZOKScore m_table;
};

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    int code = 0;
    if (!s.Load(argc, argv, code)) return code;
    bool gl = s.gl;
    std::string audio = s.audiofile;
    if (s.headless) {
        // A video driver already chosen in the environment is kept. SDL reads these variables when
        // it starts up, so they must be set before the screen and the mixer open.
        const char* driver = getenv("SDL_VIDEODRIVER");
        if (!driver || !*driver) setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (gl) fprintf(stderr, "zokdemo: OpenGL needs a display (try xvfb-run); using the software screen\n");
        gl = false;
        if (audio.empty()) audio = "zokdemo-audio.raw";
    }
    if (!audio.empty()) {
        audio = Absolute(audio);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", audio.c_str(), 1);
    }

    // Everything the game reads comes through the finder: a mods directory first, then the archive.
    ZOKResFinder finder;
    // The mods directory is optional and its absence only gets a warning, whereas the archive
    // below is required.
    if (!s.mods.empty() && !finder.AddSource(s.mods.c_str(), true))
        fprintf(stderr, "zokdemo: no directory %s\n", s.mods.c_str());
    std::string data = s.data;
    if (data.empty()) {
        char* exe = ZOKFileUtils::GetExeDir();
        data = std::string(exe ? exe : ".") + "/" + demo::ARCHIVE;
        delete[] exe;
    }
    if (!finder.AddSource(data.c_str(), false)) {
        fprintf(stderr, "zokdemo: can not open the game data %s\n", data.c_str());
        return 1;
    }
    // Locals are destroyed in reverse order, so the manager goes before the finder it was built
    // on.
    ZOKResMgr mgr(finder);

    std::vector<std::string> strings;
    if (!LoadStrings(mgr, finder, s.lang, strings)) {
        fprintf(stderr, "zokdemo: no language file in %s\n", data.c_str());
        return 1;
    }
    Scores scores(s.scores);

    std::unique_ptr<View> view(gl ? NewGLView() : NewSoftView());
    if (!view->Open(mgr, finder, s.fullscreen)) {
        fprintf(stderr, "zokdemo: can not open the %s screen\n", gl ? "OpenGL" : "software");
        view->Close(mgr);
        return 1;
    }
    Sound sound;
    const bool have_sound = sound.Open(mgr, s);
    if (!have_sound) fprintf(stderr, "zokdemo: no sound\n");

    Game game((unsigned)s.seed);
    const bool autopilot = s.Autopilot();
    const int frames = s.Frames();
    // Only a key press leaves the title otherwise, and Step does nothing there, so a self-playing
    // run has to start its round here.
    if (autopilot) game.Start();
    Scene scene;
    scene.game = &game;
    scene.strings = &strings;
    scene.best = scores.Best();
    scene.table = scores.Top(5);

    ZOKTimer timer;
    ZOKInput::Singleton()->SetEventTypes(1u << SDL_KEYDOWN | 1u << SDL_QUIT);
    view->FadeIn(scene);

    // entered makes sure that a round goes into the table once, although the phase stays OVER for
    // many frames; starting a new round clears it.
    bool running = true, entered = false;
    std::string shot;
    for (int n = 0; running; n++) {
        const unsigned start = SDL_GetTicks();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) running = false;
            if (e.type != SDL_KEYDOWN) continue;
            switch (e.key.keysym.sym) {
                case SDLK_ESCAPE:
                    running = false;
                    break;
                case SDLK_p:
                    game.TogglePause();
                    break;
                case SDLK_F12:
                    // The name has to be found before the picture is taken, since afterwards that
                    // number is no longer free.
                    shot = NextShot(s.shots);
                    if (view->Screenshot(s.shots.c_str())) printf("zokdemo: screenshot %s\n", Absolute(shot).c_str());
                    break;
                case SDLK_SPACE:
                case SDLK_RETURN:
                    // During play or a pause these keys do nothing, so a round can't be restarted
                    // by accident.
                    if (game.phase == Phase::TITLE || game.phase == Phase::OVER) {
                        game.Start();
                        entered = false;
                        scene.record = false;
                    }
                    break;
                default:
                    break;
            }
        }
        const Uint8* keys = SDL_GetKeyState(nullptr);
        // Left and right held together cancel out to 0.
        const int steer = (keys[SDLK_RIGHT] ? 1 : 0) - (keys[SDLK_LEFT] ? 1 : 0);
        sound.Play(game.Step(steer, autopilot));
        if (game.phase == Phase::OVER && !entered) {
            entered = true;
            scene.record = scores.Enter(s.player, game.score, game.level);
            scene.best = scores.Best();
            scene.table = scores.Top(5);
        }
        view->Show(scene);

        // A limit of 0 means no limit. n counts from 0, so a limit of 100 ends the loop at n = 99,
        // after that frame was shown.
        if (frames && n + 1 >= frames) {
            shot = NextShot(s.shots);
            if (!shot.empty() && view->Screenshot(s.shots.c_str()))
                printf("zokdemo: screenshot %s\n", Absolute(shot).c_str());
            else
                fprintf(stderr, "zokdemo: can not write a screenshot %s\n", s.shots.c_str());
            running = false;
        }
        const unsigned spent = SDL_GetTicks() - start;
        // A frame that took 5 ms waits 15 more. The comparison comes first because the unsigned
        // difference would wrap to a huge wait after a slow frame.
        if (spent < FRAME_MS) timer.WaitAcc(FRAME_MS - spent);
    }
    // A round left while running or paused is entered too; one that already ended was entered in
    // the loop.
    if (!entered && game.phase != Phase::TITLE) scene.record = scores.Enter(s.player, game.score, game.level);
    view->FadeOut(scene);

    if (game.phase != Phase::TITLE) {
        printf("zokdemo: %s scored %d (level %d)\n", s.player.c_str(), game.score, game.level);
        for (const auto& row : scores.Top(5))
            printf("  %-20s %6d\n", row.first.c_str(), row.second);
    }
    if (s.save && !s.Save()) fprintf(stderr, "zokdemo: can not save the settings to %s\n", s.config.c_str());

    // Sound and view hand their resources back to the manager, so both have to close while it
    // still exists.
    sound.Close(mgr);
    view->Close(mgr);
    view.reset();
    delete ZOKInput::Singleton();
    if (have_sound && !audio.empty())
        printf("zokdemo: sound written to %s (raw signed 16-bit stereo, 44100 Hz)\n", audio.c_str());
    return 0;
}
