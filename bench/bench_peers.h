// Image readers the decoders are measured beside, each loading a file from disk as a game would. Included after the
// peers' own headers; each is there only when its library is.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace zokbench {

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
