// Decoding typical game assets from disk, in every format zok reads, beside reading the same file into memory and
// beside the peers that read the format: stb_image, SDL_image and giflib. The files are made with ImageMagick at
// start-up: 1024 x 1024 and 256 x 256, photo-like (a plasma fractal) and flat-colour (a few filled shapes).
// Names: <format>/<content><size>/<reader>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "ZOKFile.h"
#include "ZOKImage.h"

#ifdef ZOK_BENCH_HAVE_STB
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#endif
#ifdef ZOK_BENCH_HAVE_SDL_IMAGE
#include <SDL/SDL_image.h>
#endif
#ifdef ZOK_BENCH_HAVE_GIFLIB
#include <gif_lib.h>
#endif

#include "bench_peers.h"
#include "bench_util.h"

namespace {

struct Format {
    const char* name;
    const char* options;  // ImageMagick options, or ffmpeg's with ffmpeg
    const char* prefix;   // ImageMagick output format prefix
    const char* ext;
    bool stb, sdl, giflib;
    bool ffmpeg;  // made by ffmpeg (ImageMagick writes 16-bit BMP only with bit fields, and no 16-bit TGA)
    bool ratio;   // uncompressed: also timed alternating with reading the file, for a ratio that load cannot skew
};

const Format FORMATS[] = {
    {"BMP1", "-colors 2 -type Palette -compress None", "BMP3:", "bmp", true, true, false, false, true},
    {"BMP4", "-colors 16 -type Palette -compress None", "BMP3:", "bmp", true, true, false, false, true},
    {"BMP8", "-colors 256 -type Palette -compress None", "BMP3:", "bmp", true, true, false, false, true},
    {"BMP8_RLE", "-colors 256 -type Palette -compress RLE", "BMP3:", "bmp", false, true, false, false, false},
    {"BMP16", "-pix_fmt rgb555le -c:v bmp", "", "bmp", true, true, false, true, true},
    {"BMP24", "-type TrueColor", "BMP3:", "bmp", true, true, false, false, true},
    {"BMP32", "-alpha set -channel A -fx 0.5 -define bmp3:alpha=true", "BMP3:", "bmp", true, true, false, false, true},
    {"GIF", "-colors 256", "", "gif", true, true, true, false, false},
    {"PCX8", "-colors 256 -type Palette", "", "pcx", false, true, false, false, false},
    {"PCX24", "-type TrueColor", "", "pcx", false, true, false, false, false},
    {"TGA8", "-colors 256 -type Palette", "", "tga", true, true, false, false, true},
    {"TGA16", "-pix_fmt rgb555le -rle 0", "", "tga", true, true, false, true, true},
    {"TGA24", "-type TrueColor", "", "tga", true, true, false, false, true},
    {"TGA32", "-alpha set -channel A -fx 0.5", "", "tga", true, true, false, false, true},
    {"TGA8_RLE", "-colors 256 -type Palette -compress RLE", "", "tga", true, true, false, false, false},
    {"TGA24_RLE", "-type TrueColor -compress RLE", "", "tga", true, true, false, false, false},
    {"TGA32_RLE", "-alpha set -channel A -fx 0.5 -compress RLE", "", "tga", true, true, false, false, false},
};

// Decoding and reading the file alternating in runs of 20, so that both meet the same load; "ratio" is the
// decode's best run over the read's best run.
void Ratio(benchmark::State& state, const std::string& path) {
    double best[2] = {1e30, 1e30};
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 20; ++i)
                if (side == 0) {
                    zokbench::ReadOnce(path);
                } else if (!zokbench::ZokOnce(path)) {
                    state.SkipWithError("zok failed");
                    return;
                }
            best[side] =
                std::min(best[side], std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    state.counters["read_us"] = best[0] / 20 * 1e6;
    state.counters["zok_us"] = best[1] / 20 * 1e6;
    state.counters["ratio"] = best[1] / best[0];
}

#ifdef ZOK_BENCH_HAVE_GIFLIB
void Giflib(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int err = 0;
        GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            if (gif) DGifCloseFile(gif, &err);
            state.SkipWithError("giflib failed");
            return;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &err);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    const std::string& dir = zokbench::ScratchDir();

    for (unsigned size : {1024u, 256u}) {
        const std::string photo = dir + "/photo" + std::to_string(size) + ".ppm";
        const std::string flat = dir + "/flat" + std::to_string(size) + ".ppm";
        if (!zokbench::MakePictures(size, photo, flat)) return 1;
        for (const char* content : {"photo", "flat"}) {
            const std::string source = content[0] == 'p' ? photo : flat;
            for (const Format& f : FORMATS) {
                const std::string base = std::string(f.name) + "/" + content + std::to_string(size);
                const std::string file = dir + "/" + f.name + content + std::to_string(size) + "." + f.ext;
                const std::string make =
                    f.ffmpeg ? "ffmpeg -loglevel error -y -i '" + source + "' " + f.options + " '" + file + "'"
                             : "convert '" + source + "' " + f.options + " " + f.prefix + "'" + file + "'";
                if (!zokbench::Make(make)) return 1;

                benchmark::RegisterBenchmark((base + "/read_file").c_str(), zokbench::ReadFile, file)
                    ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark((base + "/zok").c_str(), zokbench::Zok, file)
                    ->Unit(benchmark::kMicrosecond);
                if (f.ratio)
                    benchmark::RegisterBenchmark((base + "/ratio").c_str(), Ratio, file)->Unit(benchmark::kMicrosecond);
#ifdef ZOK_BENCH_HAVE_STB
                if (f.stb)
                    benchmark::RegisterBenchmark((base + "/stb").c_str(), zokbench::Stb, file)
                        ->Unit(benchmark::kMicrosecond);
#endif
#ifdef ZOK_BENCH_HAVE_SDL_IMAGE
                if (f.sdl)
                    benchmark::RegisterBenchmark((base + "/sdl_image").c_str(), zokbench::Sdl, file)
                        ->Unit(benchmark::kMicrosecond);
#endif
#ifdef ZOK_BENCH_HAVE_GIFLIB
                if (f.giflib)
                    benchmark::RegisterBenchmark((base + "/giflib").c_str(), Giflib, file)
                        ->Unit(benchmark::kMicrosecond);
#endif
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
