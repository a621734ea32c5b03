// What the image decoding benchmarks share: the pictures they encode, zok's load and the plain read of a file it is
// measured against, and the image readers beside it, each loading a file from disk as a game would. Included after
// the peers' own headers; each peer is there only when its library is.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "ZOKFile.h"
#include "ZOKImage.h"
#include "bench_util.h"

namespace zokbench {

/**
 * Makes the two source pictures of side size at photo and flat: photo-like (a plasma fractal) and flat-colour (a few
 * filled shapes), 8 bits per channel. \returns false when ImageMagick failed
 */
inline bool MakePictures(unsigned size, const std::string& photo, const std::string& flat) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    const std::string q = std::to_string(size / 4), q2 = std::to_string(size / 2), q3 = std::to_string(3 * size / 4),
                      q35 = std::to_string(3 * size / 4 + size / 8);
    return Make("convert -size " + dim + " -seed 7 plasma:fractal -depth 8 '" + photo + "'") &&
           Make("convert -size " + dim + " xc:'#3060a0' -fill '#e0c020' -draw 'rectangle " + q + "," + q + " " + q3 +
                "," + q2 + "' -fill '#20a040' -draw 'circle " + q2 + "," + q3 + " " + q2 + "," + q35 +
                "' -fill white -draw 'polygon 0,0 " + q + ",0 0," + q + "' -depth 8 '" + flat + "'");
}

/** Reads the whole file through a zok stream into a fresh buffer: what a load is measured against. */
inline void ReadOnce(const std::string& path) {
    ZOKFile f(path.c_str(), ZOKResFile::READ);
    f.SeekEnd();
    const unsigned size = f.GetPos();
    f.SeekStart();
    unsigned char* buf = new unsigned char[size];
    benchmark::DoNotOptimize(f.Read(buf, size));
    benchmark::ClobberMemory();
    delete[] buf;
}

/** Loads the file as a game would. \returns false when zok refused it */
inline bool ZokOnce(const std::string& path) {
    ZOKFile f(path.c_str(), ZOKResFile::READ);
    ZOKImage img;
    if (!img.Load(f, IMG_AUTO)) return false;
    benchmark::DoNotOptimize(img.pixels);
    return true;
}

inline void ReadFile(benchmark::State& state, const std::string& path) {
    for (auto _ : state)
        ReadOnce(path);
}

inline void Zok(benchmark::State& state, const std::string& path) {
    for (auto _ : state)
        if (!ZokOnce(path)) {
            state.SkipWithError("zok failed");
            return;
        }
}

#ifdef ZOK_BENCH_HAVE_STB
inline void Stb(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int w, h, n;
        unsigned char* p = stbi_load(path.c_str(), &w, &h, &n, 0);
        if (!p) {
            state.SkipWithError("stb failed");
            return;
        }
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
}
#endif

#ifdef ZOK_BENCH_HAVE_SDL_IMAGE
inline void Sdl(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        SDL_Surface* s = IMG_Load(path.c_str());
        if (!s) {
            state.SkipWithError("SDL_image failed");
            return;
        }
        benchmark::DoNotOptimize(s->pixels);
        SDL_FreeSurface(s);
    }
}
#endif

}  // namespace zokbench
