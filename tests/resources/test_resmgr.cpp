// The resource manager: sharing by name, reference counts, loaders, reloading and streams kept by resources.
#include <SDL.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Z3DFont.h"
#include "ZOKFont.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMixer.h"
#include "ZOKMusic.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"
#include "ZOKResFinder.h"
#include "ZOKResMgr.h"
#include "ZOKSound.h"
#include "ZOKText.h"
#include "testutil.h"

using zoktest::CaptureLog;
using zoktest::TempDir;
using zoktest::WriteAll;

namespace {

int g_live = 0;  // Probe objects alive

/** Reads its whole stream as text; "bad" data fails. Counts live objects. */
class Probe : public ZOKResource {
  public:
    std::string text;
    Probe() { ++g_live; }
    ~Probe() override { --g_live; }
    unsigned MemoryUsed() const override { return static_cast<unsigned>(text.size()); }
    bool Load(ZOKResFile& file, int) override {
        if (file.GetState() != ZOKResFile::STATE_OK) return false;
        std::string s;
        char buf[64];
        unsigned n;
        while ((n = file.Read(buf, sizeof buf)) > 0)
            s.append(buf, n);
        if (s == "bad") return false;
        text = s;
        return true;
    }
    bool Save(ZOKResFile&, int) override { return false; }
};

/**
 * Like a music: Load only remembers the stream and Text reads it later, so a stream deleted too early shows as a
 * use after free under AddressSanitizer. The destructor reads it once more, as a stream that is stopped would.
 */
class Streamed : public ZOKResource {
  public:
    ZOKResFile* file = nullptr;
    Streamed() { ++g_live; }
    ~Streamed() override {
        if (file) file->SeekStart();
        --g_live;
    }
    unsigned MemoryUsed() const override { return 0; }
    bool Load(ZOKResFile& f, int) override {
        file = nullptr;
        if (f.GetState() != ZOKResFile::STATE_OK || f.Read8() == 'x') return false;
        file = &f;
        return true;
    }
    bool Save(ZOKResFile&, int) override { return false; }
    std::string Text() {
        if (!file) return "<none>";
        file->SeekStart();
        std::string s;
        char buf[64];
        unsigned n;
        while ((n = file->Read(buf, sizeof buf)) > 0)
            s.append(buf, n);
        return s;
    }
};

ZOKResource* LoadProbe(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = false;
    Probe* p = new Probe;
    if (p->Load(*file, format)) return p;
    delete p;
    return nullptr;
}

ZOKResource* LoadStreamed(ZOKResFile* file, const char*, int format, bool& keepFile) {
    keepFile = true;
    Streamed* s = new Streamed;
    if (s->Load(*file, format)) return s;
    delete s;
    return nullptr;
}

ZOKResource* LoadNothing(ZOKResFile*, const char*, int, bool& keepFile) {
    keepFile = false;
    return nullptr;
}

/** A data directory, its finder and a manager with the test loaders registered. */
struct Fixture {
    TempDir dir;
    ZOKResFinder finder;
    ZOKResMgr mgr{finder};
    int probe = -1, streamed = -1;
    Fixture() {
        EXPECT_TRUE(finder.AddSource(dir.Path().c_str(), false));
        probe = mgr.RegisterLoader(LoadProbe);
        streamed = mgr.RegisterLoader(LoadStreamed);
    }
    void Put(const std::string& name, const std::string& data) { ASSERT_TRUE(WriteAll(dir / name, data)); }
};

std::string Content(const ZOKResMgr& mgr) {
    return CaptureLog([&] { mgr.PrintContent(); });
}

// A type number as the content listing prints it.
std::string Type(int type) {
    char buf[16];
    snprintf(buf, sizeof buf, "%2d", type);
    return buf;
}

}  // namespace

// Every standard type reads its file through the finder; data its class rejects logs the warning.
TEST(ZOKResMgr, StandardLoaders) {
    Fixture f;
    ASSERT_TRUE(zoktest::Run("convert -size 5x3 xc:'#FF8000' BMP3:'" + (f.dir / "hero.bmp") + "'"));
    f.Put("colours.gpl", "GIMP Palette\n1 2 3\n4 5 6\n");
    f.Put("lines.txt", "one\ntwo\n");
    f.Put("junk.bin", "not a font");
    {
        ZOKImage sheet(8, 4, 8);
        ZOKFont font("Mini", 'A', 'B', &sheet, 1);
        ASSERT_TRUE(font.SaveName((f.dir / "mini.zokf").c_str(), 0));
        ASSERT_TRUE(font.SaveName((f.dir / "gl.zokf").c_str(), 0));
    }
    ASSERT_TRUE(zoktest::Run("sox -q -r 11025 -n -c 1 -e signed -b 16 '" + (f.dir / "beep.wav") +
                             "' synth 1000s sine 440 vol 0.9"));
    ASSERT_TRUE(zoktest::Run("sox -q -r 22050 -n -c 2 -e signed -b 16 '" + (f.dir / "song.wav") +
                             "' synth 30000s sine 300 vol 0.9"));

    auto* img = dynamic_cast<ZOKImage*>(f.mgr.Load(ZOKResMgr::RES_IMAGE, "hero.bmp"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 5u);
    EXPECT_EQ(img->height, 3u);
    auto* pal = dynamic_cast<ZOKPal*>(f.mgr.Load(ZOKResMgr::RES_PAL, "colours.gpl"));
    ASSERT_NE(pal, nullptr);
    ASSERT_EQ(pal->count, 2u);
    EXPECT_EQ(pal->colours[1].b, 6);
    auto* text = dynamic_cast<ZOKText*>(f.mgr.Load(ZOKResMgr::RES_TEXT, "lines.txt"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->GetString(1), "two");
    auto* font = dynamic_cast<ZOKFont*>(f.mgr.Load(ZOKResMgr::RES_FONT, "mini.zokf"));
    ASSERT_NE(font, nullptr);
    EXPECT_STREQ(font->name, "Mini");
    auto* glFont = dynamic_cast<Z3DFont*>(f.mgr.Load(ZOKResMgr::RES_3DFONT, "gl.zokf", 0, false));
    ASSERT_NE(glFont, nullptr);
    EXPECT_EQ(glFont->lastChar, static_cast<unsigned>('B'));
    delete glFont;
    auto* beep = dynamic_cast<ZOKSound*>(f.mgr.Load(ZOKResMgr::RES_SOUND, "beep.wav"));
    ASSERT_NE(beep, nullptr);
    EXPECT_EQ(beep->size, 2000u);
    EXPECT_EQ(beep->frequency, 11025);

    // The music reads its blocks from the stream the manager kept.
    auto* song = dynamic_cast<ZOKMusic*>(f.mgr.Load(ZOKResMgr::RES_MUSIC, "song.wav"));
    ASSERT_NE(song, nullptr);
    EXPECT_NE(song->NextData(), nullptr);
    EXPECT_EQ(song->length, ZOKMusic::BLOCK);
    EXPECT_EQ(f.mgr.Count(), 6u);

    const std::string log = CaptureLog([&] {
        EXPECT_EQ(f.mgr.Load(ZOKResMgr::RES_FONT, "junk.bin", 0, false), nullptr);
        EXPECT_EQ(f.mgr.Load(ZOKResMgr::RES_IMAGE, "nowhere.bmp"), nullptr);  // no source has it: quiet
    });
    EXPECT_NE(log.find("ResMgr: can not load junk.bin (type 2)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("nowhere"), std::string::npos) << log;
    EXPECT_EQ(f.mgr.Count(), 6u);
}

TEST(ZOKResMgr, SharingAndReleasing) {
    Fixture f;
    f.Put("hero.dat", "hero");
    ZOKResource* a = f.mgr.Load(f.probe, "hero.dat");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(f.mgr.Load(f.probe, "hero.dat"), a);
    EXPECT_EQ(Content(f.mgr),
              "Resource Manager : (1 entries, 4 alloc)\n-   0 [type " + Type(f.probe) + "] hero.dat (2)\n");

    // Held under another type: refused, nothing changes.
    EXPECT_EQ(f.mgr.Load(ZOKResMgr::RES_IMAGE, "hero.dat"), nullptr);
    EXPECT_EQ(f.mgr.RefCount("hero.dat"), 2u);
    EXPECT_EQ(f.mgr.Get("hero.dat"), a);
    EXPECT_EQ(f.mgr.Load(f.probe, "hero.dat", 0, false), a);  // held: shared whatever keep says
    EXPECT_EQ(f.mgr.RefCount("hero.dat"), 4u);
    EXPECT_EQ(f.mgr.Get("other"), nullptr);
    EXPECT_EQ(f.mgr.Get(nullptr), nullptr);

    // Not kept: a new object each time, owned by the caller.
    ZOKResource* b = f.mgr.Load(f.probe, "solo.dat", 0, false);
    EXPECT_EQ(b, nullptr);  // not there yet
    f.Put("solo.dat", "solo");
    b = f.mgr.Load(f.probe, "solo.dat", 0, false);
    ZOKResource* c = f.mgr.Load(f.probe, "solo.dat", 0, false);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(b, c);
    EXPECT_EQ(f.mgr.Count(), 1u);
    delete b;
    delete c;

    EXPECT_EQ(g_live, 1);
    EXPECT_TRUE(f.mgr.Release("hero.dat"));
    EXPECT_TRUE(f.mgr.Release(a));
    EXPECT_TRUE(f.mgr.Release("hero.dat"));
    EXPECT_EQ(g_live, 1);
    EXPECT_TRUE(f.mgr.Release(a));
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(f.mgr.Count(), 0u);
    EXPECT_FALSE(f.mgr.Release("hero.dat"));
    EXPECT_FALSE(f.mgr.Release(a));
    EXPECT_FALSE(f.mgr.Release(static_cast<ZOKResource*>(nullptr)));
    EXPECT_FALSE(f.mgr.Release(""));
}

// Lookups on an empty table and misses below the first name end without wrapping.
TEST(ZOKResMgr, FindResBounds) {
    Fixture f;
    unsigned pos = 77;
    EXPECT_FALSE(f.mgr.FindRes("any", pos));
    EXPECT_EQ(pos, 0u);
    pos = 77;
    EXPECT_FALSE(f.mgr.FindRes("", pos));
    EXPECT_FALSE(f.mgr.FindRes(nullptr, pos));
    EXPECT_EQ(pos, 77u);
    EXPECT_FALSE(f.mgr.Release("any"));
    EXPECT_FALSE(f.mgr.Reload("any"));

    const char* names[] = {"m", "c", "x", "a", "B"};
    for (const char* n : names)
        EXPECT_TRUE(f.mgr.Add(f.probe, n, new Probe));
    const struct {
        const char* name;
        bool found;
        unsigned pos;
    } cases[] = {{"A", false, 0}, {"B", true, 0}, {"a", true, 1}, {"b", false, 2}, {"c", true, 2},
                 {"d", false, 3}, {"m", true, 3}, {"x", true, 4}, {"z", false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.mgr.FindRes(c.name, pos), c.found);
        EXPECT_EQ(pos, c.pos);
    }
}

TEST(ZOKResMgr, AddKeepsNameOrderAndGrows) {
    Fixture f;
    EXPECT_TRUE(f.mgr.Add(f.probe, "b", new Probe));
    EXPECT_TRUE(f.mgr.Add(f.probe, "a", new Probe));
    EXPECT_TRUE(f.mgr.Add(f.probe, "C", new Probe));
    EXPECT_TRUE(f.mgr.Add(f.probe, "B", new Probe));
    EXPECT_EQ(Content(f.mgr).substr(0, 40), "Resource Manager : (4 entries, 4 alloc)\n");
    EXPECT_TRUE(f.mgr.Add(3, "c", nullptr));  // neither type nor pointer is checked
    Probe* dup = new Probe;
    EXPECT_FALSE(f.mgr.Add(f.probe, "a", dup));
    EXPECT_FALSE(f.mgr.Add(f.probe, "", dup));
    EXPECT_FALSE(f.mgr.Add(f.probe, nullptr, dup));
    delete dup;
    EXPECT_EQ(Content(f.mgr),
              "Resource Manager : (5 entries, 8 alloc)\n"
              "-   0 [type " +
                  Type(f.probe) +
                  "] B (1)\n"
                  "-   1 [type " +
                  Type(f.probe) +
                  "] C (1)\n"
                  "-   2 [type " +
                  Type(f.probe) +
                  "] a (1)\n"
                  "-   3 [type " +
                  Type(f.probe) +
                  "] b (1)\n"
                  "-   4 [type  3] c (1)\n");
    EXPECT_TRUE(f.mgr.Release("C"));
    EXPECT_EQ(Content(f.mgr).substr(0, 40), "Resource Manager : (4 entries, 8 alloc)\n");
    EXPECT_FALSE(f.mgr.Reload("c"));  // no resource to read into
    EXPECT_EQ(g_live, 3);
}

TEST(ZOKResMgr, Loaders) {
    TempDir dir;
    ZOKResFinder finder;
    ASSERT_TRUE(finder.AddSource(dir.Path().c_str(), false));
    ASSERT_TRUE(WriteAll(dir / "x.dat", std::string("x")));
    ZOKResMgr mgr(finder);
    const int first = mgr.RegisterLoader(LoadProbe);
    EXPECT_EQ(first, ZOKResMgr::RES_STANDARD);  // after the seven standard types
    EXPECT_EQ(mgr.RegisterLoader(LoadNothing), first + 1);
    EXPECT_EQ(mgr.RegisterLoader(nullptr), -1);
    const unsigned beyond = static_cast<unsigned>(first) + 2;
    EXPECT_EQ(mgr.Load(beyond, "x.dat"), nullptr);
    EXPECT_FALSE(mgr.ChangeLoader(beyond, LoadProbe));
    EXPECT_FALSE(mgr.ChangeLoader(first, nullptr));
    EXPECT_FALSE(mgr.ReloadType(beyond));

    const std::string log = CaptureLog([&] { EXPECT_EQ(mgr.Load(first + 1, "x.dat"), nullptr); });
    EXPECT_EQ(log, "ResMgr: can not load x.dat (type " + std::to_string(first + 1) + ")\n");
    EXPECT_TRUE(mgr.ChangeLoader(first + 1, LoadProbe));
    auto* p = dynamic_cast<Probe*>(mgr.Load(first + 1, "x.dat"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text, "x");
}

TEST(ZOKResMgr, ReloadReadsInPlace) {
    Fixture f;
    f.Put("a.dat", "one");
    f.Put("b.dat", "two");
    auto* a = dynamic_cast<Probe*>(f.mgr.Load(f.probe, "a.dat"));
    auto* b = dynamic_cast<Probe*>(f.mgr.Load(f.probe, "b.dat"));
    ASSERT_TRUE(a && b);
    f.Put("a.dat", "ONE");
    EXPECT_TRUE(f.mgr.Reload("a.dat"));
    EXPECT_EQ(f.mgr.Load(f.probe, "a.dat"), a);
    EXPECT_EQ(a->text, "ONE");
    EXPECT_EQ(f.mgr.RefCount("a.dat"), 2u);

    // The result is the last entry's in name order.
    f.Put("a.dat", "bad");
    EXPECT_TRUE(f.mgr.ReloadType(f.probe));
    f.Put("a.dat", "1");
    f.Put("b.dat", "bad");
    EXPECT_FALSE(f.mgr.ReloadType(f.probe));
    EXPECT_EQ(a->text, "1");
    EXPECT_EQ(b->text, "two");
    EXPECT_TRUE(f.mgr.ReloadType(ZOKResMgr::RES_IMAGE));  // none of that type

    ASSERT_EQ(unlink((f.dir / "a.dat").c_str()), 0);
    EXPECT_FALSE(f.mgr.Reload("a.dat"));
    EXPECT_EQ(a->text, "1");
}

TEST(ZOKResMgr, ReloadImageShowsNewPixels) {
    Fixture f;
    const std::string path = f.dir / "hero.bmp";
    ASSERT_TRUE(zoktest::Run("convert -size 2x2 xc:'#000000' BMP3:'" + path + "'"));
    auto* img = dynamic_cast<ZOKImage*>(f.mgr.Load(ZOKResMgr::RES_IMAGE, "hero.bmp"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetPixel(1, 1) & 0xFFFFFFu, 0u);
    ASSERT_TRUE(zoktest::Run("convert -size 3x2 xc:'#FFFFFF' BMP3:'" + path + "'"));
    EXPECT_TRUE(f.mgr.Reload("hero.bmp"));
    EXPECT_EQ(f.mgr.Get("hero.bmp"), img);
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->GetPixel(2, 1) & 0xFFFFFFu, 0xFFFFFFu);
}

// A resource that reads its stream after loading keeps it until the resource goes; a reload swaps the streams only
// when it succeeds.
TEST(ZOKResMgr, KeptStreams) {
    Fixture f;
    f.Put("song.dat", "first");
    auto* s = dynamic_cast<Streamed*>(f.mgr.Load(f.streamed, "song.dat"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Text(), "first");

    f.Put("song.dat", "second");
    EXPECT_TRUE(f.mgr.Reload("song.dat"));
    EXPECT_EQ(s->Text(), "second");  // the new stream stays alive
    f.Put("song.dat", "xbroken");
    EXPECT_FALSE(f.mgr.Reload("song.dat"));
    EXPECT_EQ(s->Text(), "<none>");
    f.Put("song.dat", "third");
    EXPECT_TRUE(f.mgr.ReloadType(f.streamed));
    EXPECT_EQ(s->Text(), "third");

    // An added resource of a type that streams has no stream of its own to tell by: a reload keeps the new one.
    ASSERT_TRUE(f.mgr.Add(f.streamed, "added.dat", new Streamed));
    auto* added = dynamic_cast<Streamed*>(f.mgr.Get("added.dat"));
    f.Put("added.dat", "streamed");
    EXPECT_TRUE(f.mgr.Reload("added.dat"));
    EXPECT_EQ(added->Text(), "streamed");
    f.mgr.Release("added.dat");
    f.mgr.Release("added.dat");

    // The caller could not tell the manager when to delete the stream: refused.
    EXPECT_EQ(f.mgr.Load(f.streamed, "other.dat", 0, false), nullptr);
    f.Put("other.dat", "o");
    EXPECT_EQ(f.mgr.Load(f.streamed, "other.dat", 0, false), nullptr);
    auto* o = dynamic_cast<Streamed*>(f.mgr.Load(f.streamed, "other.dat"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(g_live, 2);

    EXPECT_TRUE(f.mgr.Release(s));  // its destructor still reads the stream
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(o->Text(), "o");
    // o and its stream go with the manager.
}

namespace {

// The file descriptors of this process open on path.
int OpenOn(const std::string& path) {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, static_cast<size_t>(len)) == path) ++n;
    }
    closedir(d);
    return n;
}

}  // namespace

// An image's stream is closed as soon as it is loaded; a music's stays open while the music is held, also across a
// reload, and closes with its last release.
TEST(ZOKResMgr, StreamsClosedOrKept) {
    Fixture f;
    const std::string bmp = f.dir / "hero.bmp", wav = f.dir / "song.wav";
    ASSERT_TRUE(zoktest::Run("convert -size 4x4 xc:'#102030' BMP3:'" + bmp + "'"));
    ASSERT_TRUE(zoktest::Run("sox -q -r 8000 -n -c 1 -e signed -b 16 '" + wav + "' synth 5000s sine 200 vol 0.9"));
    ASSERT_TRUE(zoktest::Run("cp '" + bmp + "' '" + (f.dir / "solo.bmp") + "'"));
    ASSERT_NE(f.mgr.Load(ZOKResMgr::RES_IMAGE, "hero.bmp"), nullptr);
    EXPECT_EQ(OpenOn(bmp), 0);
    auto* img = f.mgr.Load(ZOKResMgr::RES_IMAGE, "solo.bmp", 0, false);  // not held: the same
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(OpenOn(f.dir / "solo.bmp"), 0);
    delete img;

    auto* song = dynamic_cast<ZOKMusic*>(f.mgr.Load(ZOKResMgr::RES_MUSIC, "song.wav"));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(OpenOn(wav), 1);
    EXPECT_EQ(f.mgr.Load(ZOKResMgr::RES_MUSIC, "song.wav"), song);
    EXPECT_TRUE(f.mgr.Reload("song.wav"));
    EXPECT_EQ(OpenOn(wav), 1);  // the new stream in place of the old one
    EXPECT_NE(song->NextData(), nullptr);
    EXPECT_TRUE(f.mgr.Release("song.wav"));
    EXPECT_EQ(OpenOn(wav), 1);
    EXPECT_TRUE(f.mgr.Release(song));
    EXPECT_EQ(OpenOn(wav), 0);
}

// A sound or music reloaded or released while a mixer channel plays it is stopped first, and the audio thread never
// reads a stream or samples the manager deleted (AddressSanitizer watches it).
TEST(ZOKResMgr, PlayingWhileReloadedAndReleased) {
    TempDir dir;
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    ZOKResFinder finder;
    ASSERT_TRUE(finder.AddSource(dir.Path().c_str(), false));
    ASSERT_TRUE(
        zoktest::Run("sox -q -n -r 22050 -c 2 -e signed -b 16 '" + (dir / "song.wav") + "' synth 2 sine 300 vol 0.9"));
    ASSERT_TRUE(
        zoktest::Run("sox -q -n -r 22050 -c 2 -e signed -b 16 '" + (dir / "beep.wav") + "' synth 2 sine 500 vol 0.9"));
    ZOKMixer* mixer = ZOKMixer::Singleton();
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 512, true, 4));
    {
        ZOKResMgr mgr(finder);
        auto* beep = dynamic_cast<ZOKSound*>(mgr.Load(ZOKResMgr::RES_SOUND, "beep.wav"));
        ASSERT_NE(beep, nullptr);
        beep->SetMixerFormat();
        mixer->Unpause();
        ASSERT_EQ(mixer->PlaySound(beep, 3, 128, ZOKMixer::LOOP_FOREVER, ZOKMixer::NO_PAN), 3);
        SDL_Delay(30);
        EXPECT_EQ(mixer->ChState(3, nullptr, nullptr, nullptr), 1);
        EXPECT_TRUE(mgr.Reload("beep.wav"));  // new samples: the channel stopped before the old ones went
        EXPECT_EQ(mixer->ChState(3, nullptr, nullptr, nullptr), 0);
        beep->SetMixerFormat();
        ASSERT_EQ(mixer->PlaySound(beep, 3, 128, ZOKMixer::LOOP_FOREVER, ZOKMixer::NO_PAN), 3);
        SDL_Delay(30);
        EXPECT_TRUE(mgr.Release(beep));
        EXPECT_EQ(mixer->ChState(3, nullptr, nullptr, nullptr), 0);

        auto* song = dynamic_cast<ZOKMusic*>(mgr.Load(ZOKResMgr::RES_MUSIC, "song.wav"));
        ASSERT_NE(song, nullptr);
        song->SetMixerFormat();
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(mixer->PlayMusic(song, 1, 128, ZOKMixer::LOOP_FOREVER, ZOKMixer::NO_PAN), 1);
            SDL_Delay(30);
            EXPECT_EQ(mixer->ChState(1, nullptr, nullptr, nullptr), 1);
            EXPECT_TRUE(mgr.Reload("song.wav"));  // the old stream goes, the new one is read from now on
            EXPECT_EQ(mixer->ChState(1, nullptr, nullptr, nullptr), 0);
        }
        ASSERT_EQ(mixer->PlayMusic(song, 2, 128, ZOKMixer::LOOP_FOREVER, ZOKMixer::NO_PAN), 2);
        SDL_Delay(30);
        EXPECT_GT(mixer->ChGetPos(2), 0);
        EXPECT_TRUE(mgr.Release(song));
        EXPECT_EQ(mixer->ActiveChannels(), 0u);

        // Left to the manager's destructor while it plays.
        song = dynamic_cast<ZOKMusic*>(mgr.Load(ZOKResMgr::RES_MUSIC, "song.wav"));
        ASSERT_NE(song, nullptr);
        song->SetMixerFormat();
        ASSERT_EQ(mixer->PlayMusic(song, 0, 128, ZOKMixer::LOOP_FOREVER, ZOKMixer::NO_PAN), 0);
        SDL_Delay(30);
    }
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
    delete mixer;
}

// A music made elsewhere and handed to the manager reads the stream its reload opened.
TEST(ZOKResMgr, AddedMusicKeepsReloadedStream) {
    Fixture f;
    ASSERT_TRUE(zoktest::Run("sox -q -r 8000 -n -c 1 -e signed -b 16 '" + (f.dir / "tune.wav") +
                             "' synth 5000s sine 200 vol 0.9"));
    auto* m = new ZOKMusic;
    ASSERT_TRUE(f.mgr.Add(ZOKResMgr::RES_MUSIC, "tune.wav", m));
    ASSERT_TRUE(f.mgr.Reload("tune.wav"));
    ASSERT_NE(m->NextData(), nullptr);
    EXPECT_EQ(m->length, ZOKMusic::BLOCK);
    EXPECT_TRUE(f.mgr.Reload("tune.wav"));
    ASSERT_NE(m->NextData(), nullptr);
    EXPECT_EQ(m->length, ZOKMusic::BLOCK);
}
