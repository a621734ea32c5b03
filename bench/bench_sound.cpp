// Decoding 10 s of 44.1 kHz stereo into memory, in every format zok reads, beside reading the same file into memory
// and beside the peers that read the format: libsndfile (into 16-bit samples) and SDL_mixer 1.2 (Mix_LoadWAV, whose
// device is opened in the file's own format, so it only decodes); Ogg Vorbis also beside bare ov_read into a buffer.
// The signal (pink noise on one side, a tone on the other) is made with sox and encoded with sox, ffmpeg and
// oggenc at start-up. Names: <format>/<reader>.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKSound.h"

#ifdef ZOK_BENCH_HAVE_SNDFILE
#include <sndfile.h>
#endif
#ifdef ZOK_BENCH_HAVE_SDL_MIXER
#include <SDL.h>
#include <SDL_mixer.h>
#endif

namespace {

struct Format {
    const char* name;
    const char* make;  // command turning IN (16-bit PCM WAV) into OUT
    const char* ext;
    bool sdlMixer;  // SDL_mixer 1.2 reads it
};

const Format FORMATS[] = {
    {"WAV_PCM16", "cp IN OUT", "wav", true},
    {"WAV_PCM8", "sox -q IN -e unsigned -b 8 OUT", "wav", true},
    {"WAV_MS_ADPCM", "ffmpeg -v error -y -i IN -acodec adpcm_ms OUT", "wav", true},
    {"WAV_IMA_ADPCM", "sox -q IN -e ima-adpcm OUT", "wav", true},
    {"AIFF16", "sox -q IN OUT", "aiff", true},
    {"AU16", "sox -q IN -e signed -b 16 OUT", "au", false},
    {"OGG", "oggenc -Q -q 4 -o OUT IN", "ogg", true},
};

void ReadFile(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        ZOKFile f(path.c_str(), ZOKResFile::READ);
        f.SeekEnd();
        const unsigned size = f.GetPos();
        f.SeekStart();
        std::vector<unsigned char> buf(size);
        benchmark::DoNotOptimize(f.Read(buf.data(), size));
        benchmark::ClobberMemory();
    }
}

void Zok(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        ZOKFile f(path.c_str(), ZOKResFile::READ);
        ZOKSound sound;
        if (!sound.Load(f, SOUND_AUTO)) {
            state.SkipWithError("zok failed");
            return;
        }
        benchmark::DoNotOptimize(sound.data);
    }
}

void OvRead(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        OggVorbis_File vf;
        if (ov_fopen(path.c_str(), &vf) < 0) {
            state.SkipWithError("ov_fopen failed");
            return;
        }
        const long total = (long)ov_pcm_total(&vf, -1) * 2 * ov_info(&vf, -1)->channels;
        std::vector<char> buf(total);
        long done = 0;
        int section;
        while (done < total) {
            const long got = ov_read(&vf, buf.data() + done, (int)(total - done), 0, 2, 1, &section);
            if (got <= 0) break;
            done += got;
        }
        benchmark::DoNotOptimize(buf.data());
        ov_clear(&vf);
    }
}

#ifdef ZOK_BENCH_HAVE_SNDFILE
void Sndfile(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        SF_INFO info = {};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        if (!sf) {
            state.SkipWithError("libsndfile failed");
            return;
        }
        std::vector<short> buf((size_t)info.frames * info.channels);
        benchmark::DoNotOptimize(sf_readf_short(sf, buf.data(), info.frames));
        benchmark::ClobberMemory();
        sf_close(sf);
    }
}
#endif

#ifdef ZOK_BENCH_HAVE_SDL_MIXER
void SdlMixer(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
        if (!chunk) {
            state.SkipWithError("SDL_mixer failed");
            return;
        }
        benchmark::DoNotOptimize(chunk->abuf);
        Mix_FreeChunk(chunk);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string& dir = zokbench::ScratchDir();
    ZOK::SetLogLevel(1);  // the AIFF reader logs its data offset at every load

#ifdef ZOK_BENCH_HAVE_SDL_MIXER
    // SDL_mixer decodes only with a device open; the dummy driver opened in the files' own format keeps it from
    // converting anything.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const bool haveMixer = SDL_Init(SDL_INIT_AUDIO) == 0 && Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 4096) == 0;
    if (!haveMixer) fprintf(stderr, "SDL_mixer: no device, skipped\n");
#endif

    const std::string source = dir + "/source.wav";
    if (!zokbench::Make("sox -q -n -r 44100 -c 2 -e signed -b 16 '" + source + "' synth 10 pinknoise sine 440 vol 0.5")) return 1;
    for (const Format& f : FORMATS) {
        const std::string file = dir + "/" + f.name + "." + f.ext;
        std::string cmd = f.make;
        cmd.replace(cmd.find("IN"), 2, "'" + source + "'");
        cmd.replace(cmd.find("OUT"), 3, "'" + file + "'");
        if (!zokbench::Make(cmd)) return 1;
        const std::string base = f.name;
        benchmark::RegisterBenchmark((base + "/read_file").c_str(), ReadFile, file)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "/zok").c_str(), Zok, file)->Unit(benchmark::kMicrosecond);
        if (std::string(f.ext) == "ogg")
            benchmark::RegisterBenchmark((base + "/ov_read").c_str(), OvRead, file)->Unit(benchmark::kMicrosecond);
#ifdef ZOK_BENCH_HAVE_SNDFILE
        benchmark::RegisterBenchmark((base + "/libsndfile").c_str(), Sndfile, file)->Unit(benchmark::kMicrosecond);
#endif
#ifdef ZOK_BENCH_HAVE_SDL_MIXER
        if (f.sdlMixer && haveMixer)
            benchmark::RegisterBenchmark((base + "/sdl_mixer").c_str(), SdlMixer, file)->Unit(benchmark::kMicrosecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef ZOK_BENCH_HAVE_SDL_MIXER
    if (haveMixer) Mix_CloseAudio();
    SDL_Quit();
#endif
    return 0;
}
