// Texture preparation (conversion to the upload layout and power-of-two padding, without GL) of 1000 x 1000 images
// at 8 bits with palette, 24 and 32 bits, beside memcpy of the prepared bytes; and the whole upload from an image
// beside a bare glTexImage2D of bytes already prepared. Needs an X display with OpenGL (xvfb-run -a). The argument
// of every benchmark is the depth.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Z3DScreen.h"
#include "Z3DTexMgr.h"
#include "Z3DTexPrep_int.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKResFinder.h"

namespace {

const unsigned SIDE = 1000;
const unsigned TEX = 1024;  // the padded side

size_t OutputBytes(int bpp) {
    return (size_t)TEX * TEX * (bpp == 32 ? 4 : 3);
}

ZOKImage* MakeImage(int bpp) {
    ZOKImage* img = new ZOKImage(SIDE, SIDE, (unsigned)bpp);
    unsigned s = 12345;
    for (size_t i = 0; i < (size_t)img->pitch * img->height; i++) {
        s = s * 1103515245u + 12345u;
        img->pixels[i] = (unsigned char)(s >> 16);
    }
    if (bpp == 8) {
        ZOKPal* pal = new ZOKPal(256);
        for (unsigned i = 0; i < 256; i++)
            pal->colours[i] = ZOKRGBA{(unsigned char)i, (unsigned char)(i * 3), (unsigned char)(i * 7), 0};
        img->ReplacePalette(pal);
    }
    return img;
}

void Prepare(benchmark::State& state) {
    const int bpp = (int)state.range(0);
    ZOKImage* img = MakeImage(bpp);
    for (auto _ : state) {
        Z3DPrep::Upload up;
        if (!Z3DPrep::Prepare(*img, false, 0, up)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(up.pixels);
        benchmark::ClobberMemory();
        delete[] up.buffer;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)OutputBytes(bpp));
    delete img;
}

// The same with the plain loops, as on a processor without the vector instructions the fast paths use.
void PreparePlain(benchmark::State& state) {
    Z3DPrep::SetPath(0);
    Prepare(state);
    Z3DPrep::SetPath(1);
}

void MemcpyOutput(benchmark::State& state) {
    const size_t n = OutputBytes((int)state.range(0));
    std::vector<unsigned char> src(n, 1), dst(n, 0);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

void AddTexture(benchmark::State& state) {
    const int bpp = (int)state.range(0);
    ZOKImage* img = MakeImage(bpp);
    ZOKResFinder finder;
    Z3DTexMgr mgr(finder, 4);
    for (auto _ : state) {
        if (!mgr.LoadFromImage("bench", img, GL_NEAREST, false, 0)) state.SkipWithError("upload failed");
        glFinish();
        mgr.FreeTexture("bench");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)OutputBytes(bpp));
    delete img;
}

void BareTexImage(benchmark::State& state) {
    const int bpp = (int)state.range(0);
    ZOKImage* img = MakeImage(bpp);
    Z3DPrep::Upload up;
    if (!Z3DPrep::Prepare(*img, false, 0, up)) state.SkipWithError("refused");
    for (auto _ : state) {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, up.format, (GLsizei)up.width, (GLsizei)up.height, 0, (GLenum)up.format,
                     GL_UNSIGNED_BYTE, up.pixels);
        glFinish();
        glDeleteTextures(1, &id);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)OutputBytes(bpp));
    delete[] up.buffer;
    delete img;
}

}  // namespace

BENCHMARK(Prepare)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(PreparePlain)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(MemcpyOutput)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(AddTexture)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareTexImage)->Arg(8)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    ZOK::SetLogLevel(0);  // the padding warning of every upload
    Z3DScreen* screen = Z3DScreen::Singleton();
    if (!screen->Init(64, 64, 0, 32)) {
        fprintf(stderr, "no OpenGL context: run under xvfb-run -a\n");
        delete screen;
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete screen;
    return 0;
}
