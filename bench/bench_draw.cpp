// Drawing primitives at 8, 16, 24 and 32 bits: lines (long diagonals, many short ones), circles, disks, vertical
// lines and gradients in a 1024 x 1024 image, each beside the same shape drawn by a plain per-pixel loop that
// clips every point and stores it with FastPut/FastXor (how every pixel used to be written), and fills beside
// memset of the same bytes. The first argument is the depth, the second the mode (0 normal, 1 XOR; the direction
// for gradients); items are pixels drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKImage.h"

namespace {

const int BIG = 1024;
typedef long long i64;

struct Seg {
    int x1, y1, x2, y2;
};
struct Round {
    int x, y, r;
};

unsigned Next(unsigned& s) {
    s = s * 1103515245u + 12345u;
    return s >> 8;
}

const std::vector<Seg>& LongLines() {
    static const std::vector<Seg> lines = {
        {0, 0, BIG - 1, BIG - 1}, {BIG - 1, 0, 0, BIG - 1}, {0, 100, BIG - 1, 900}, {100, 0, 900, BIG - 1}};
    return lines;
}

/** 4096 lines of 2 to 16 pixels in every direction. */
const std::vector<Seg>& ShortLines() {
    static std::vector<Seg> lines;
    if (lines.empty()) {
        unsigned s = 7;
        for (int i = 0; i < 4096; i++) {
            int x = 16 + (int)(Next(s) % (BIG - 32)), y = 16 + (int)(Next(s) % (BIG - 32));
            lines.push_back({x, y, x + (int)(Next(s) % 31) - 15, y + (int)(Next(s) % 31) - 15});
        }
    }
    return lines;
}

/** Concentric circles of radius 4 to 508. */
const std::vector<Round>& Circles() {
    static std::vector<Round> c;
    if (c.empty())
        for (int r = 4; r < 512; r += 8)
            c.push_back({BIG / 2, BIG / 2, r});
    return c;
}

/** 256 small disks (radius 3 to 18) and one of radius 400. */
const std::vector<Round>& Disks() {
    static std::vector<Round> c;
    if (c.empty()) {
        unsigned s = 11;
        for (int i = 0; i < 256; i++)
            c.push_back({20 + (int)(Next(s) % (BIG - 40)), 20 + (int)(Next(s) % (BIG - 40)), 3 + (int)(Next(s) % 16)});
        c.push_back({BIG / 2, BIG / 2, 400});
    }
    return c;
}

ZOKImage::DrawMode Mode(const benchmark::State& state) {
    return state.range(1) ? ZOKImage::DRAW_XOR : ZOKImage::DRAW_NORMAL;
}

/** The per-pixel peer: every point clipped and stored through FastPut or FastXor at y * pitch + x * bpb. */
struct Plain {
    ZOKImage& im;
    unsigned colour;
    ZOKImage::DrawMode mode;

    void Plot(i64 x, i64 y) const {
        if (x < im.clipx1 || x > im.clipx2 || y < im.clipy1 || y > im.clipy2) return;
        unsigned offset = (unsigned)(y * im.pitch + x * im.BytesPerPixel());
        if (mode != ZOKImage::DRAW_NORMAL) {
            im.FastXor(offset, colour);
        } else {
            im.FastPut(offset, colour);
        }
    }
    void HLine(i64 x, i64 y, i64 n) const {
        for (i64 i = 0; i < n; i++)
            Plot(x + i, y);
    }
    void VLine(i64 x, i64 y, i64 n) const {
        for (i64 i = 0; i < n; i++)
            Plot(x, y + i);
    }
    void Line(i64 x1, i64 y1, i64 x2, i64 y2) const {
        i64 dx = x2 - x1, dy = y2 - y1, sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
        i64 nx = std::llabs(dx) + 1, ny = std::llabs(dy) + 1, acc = 0, x = x1, y = y1;
        if (nx >= ny) {
            for (i64 i = 0; i < nx; i++, x += sx) {
                Plot(x, y);
                acc += ny;
                if (acc >= nx) acc -= nx, y += sy;
            }
        } else {
            for (i64 i = 0; i < ny; i++, y += sy) {
                Plot(x, y);
                acc += nx;
                if (acc >= ny) acc -= ny, x += sx;
            }
        }
    }
    void Circle(i64 xc, i64 yc, i64 r, bool disk) const {
        i64 x = 0, y = r, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
        while (x <= y) {
            if (disk) {
                HLine(xc - y, yc - x, 2 * y);
                if (x != 0) HLine(xc - y, yc + x, 2 * y);
            } else {
                Plot(xc + x, yc + y);
                if (x != 0) Plot(xc - x, yc + y);
                if (y != 0) Plot(xc + x, yc - y);
                if (x != 0 && y != 0) Plot(xc - x, yc - y);
                if (x != y) {
                    Plot(xc + y, yc + x);
                    if (x != 0) Plot(xc + y, yc - x);
                    if (y != 0) Plot(xc - y, yc + x);
                    if (x != 0 && y != 0) Plot(xc - y, yc - x);
                }
            }
            if (d < 0) {
                d += dE, dE += 2, dSE += 2;
            } else {
                if (disk && x != y) {
                    HLine(xc - x, yc - y, 2 * x);
                    if (y != 0) HLine(xc - x, yc + y, 2 * x);
                }
                d += dSE, dE += 2, dSE += 4, y--;
            }
            x++;
        }
    }
    /** A whole-image gradient with per-pixel stores, the colours stepped as the library steps them. */
    void Gradient(int w, int h, unsigned c1, unsigned c2, int direction) const {
        int n = direction == 0 ? h : w;
        int channels = im.bpp == 8 ? 1 : 3;
        float value[3], step[3];
        for (int k = 0; k < channels; k++) {
            i64 a = channels == 1 ? c1 : (c1 >> (8 * k)) & 0xFF, b = channels == 1 ? c2 : (c2 >> (8 * k)) & 0xFF;
            value[k] = (float)a + 0.5f;
            step[k] = (float)(b - a) / (float)(n - 1);
        }
        for (int i = 0; i < n; i++) {
            unsigned c = channels == 1 ? (unsigned)(i64)value[0] : 0xFF000000u;
            for (int k = 0; channels == 3 && k < 3; k++)
                c += (unsigned)(i64)value[k] << (8 * k);
            for (int k = 0; k < channels; k++)
                value[k] += step[k];
            Plain line{im, c, ZOKImage::DRAW_NORMAL};
            if (direction == 0) {
                line.HLine(0, i, w);
            } else {
                line.VLine(i, 0, h);
            }
        }
    }
};

const unsigned COLOUR = 0x00A1B2C3;

// Distinct pixels a shape list covers, counted once on an 8-bit image.
int64_t CountPixels(void (*draw)(ZOKImage&, unsigned, ZOKImage::DrawMode)) {
    ZOKImage im(BIG, BIG, 8);
    draw(im, 1, ZOKImage::DRAW_NORMAL);
    int64_t n = 0;
    for (size_t i = 0; i < (size_t)BIG * BIG; i++)
        n += im.pixels[i] != 0;
    return n;
}

template <typename Shape>
void Run(benchmark::State& state, int64_t pixels, Shape shape) {
    ZOKImage im(BIG, BIG, (unsigned)state.range(0));
    ZOKImage::DrawMode mode = Mode(state);
    for (auto _ : state) {
        shape(im, COLOUR, mode);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * pixels);
}

// The shapes, drawn by the library and by the per-pixel peer.

void ZokLong(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Seg& s : LongLines())
        im.Line(s.x1, s.y1, s.x2, s.y2, c, m);
}
void PlainLong(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Seg& s : LongLines())
        Plain{im, c, m}.Line(s.x1, s.y1, s.x2, s.y2);
}
void ZokShort(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Seg& s : ShortLines())
        im.Line(s.x1, s.y1, s.x2, s.y2, c, m);
}
void PlainShort(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Seg& s : ShortLines())
        Plain{im, c, m}.Line(s.x1, s.y1, s.x2, s.y2);
}
void ZokCircle(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Round& r : Circles())
        im.Circle(r.x, r.y, r.r, c, m);
}
void PlainCircle(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Round& r : Circles())
        Plain{im, c, m}.Circle(r.x, r.y, r.r, false);
}
void ZokDisk(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Round& r : Disks())
        im.Disk(r.x, r.y, r.r, c, m);
}
void PlainDisk(ZOKImage& im, unsigned c, ZOKImage::DrawMode m) {
    for (const Round& r : Disks())
        Plain{im, c, m}.Circle(r.x, r.y, r.r, true);
}

void BM_Line_Long(benchmark::State& state) {
    Run(state, CountPixels(PlainLong), ZokLong);
}
void BM_Plain_Line_Long(benchmark::State& state) {
    Run(state, CountPixels(PlainLong), PlainLong);
}
void BM_Line_Short(benchmark::State& state) {
    Run(state, CountPixels(PlainShort), ZokShort);
}
void BM_Plain_Line_Short(benchmark::State& state) {
    Run(state, CountPixels(PlainShort), PlainShort);
}
void BM_Circle(benchmark::State& state) {
    Run(state, CountPixels(PlainCircle), ZokCircle);
}
void BM_Plain_Circle(benchmark::State& state) {
    Run(state, CountPixels(PlainCircle), PlainCircle);
}
void BM_Disk(benchmark::State& state) {
    Run(state, CountPixels(PlainDisk), ZokDisk);
}
void BM_Plain_Disk(benchmark::State& state) {
    Run(state, CountPixels(PlainDisk), PlainDisk);
}
/** The limit of a disk batch: memset of the same number of bytes, one row per span. */
void BM_Memset_Disk(benchmark::State& state) {
    unsigned bpb = (unsigned)(state.range(0) + 7) / 8;
    int64_t pixels = CountPixels(PlainDisk);
    std::vector<unsigned char> buf((size_t)pixels * bpb);
    for (auto _ : state) {
        memset(buf.data(), 0x5A, buf.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * pixels);
}
/**
 * Every column of the image drawn top to bottom; the third argument is the width. At 1024 pixels of 16 or 32 bits
 * the rows are a multiple of 4 KB apart, so a column's lines compete for a few cache sets (and XOR must read them
 * back); 1000 shows the ordinary case.
 */
template <bool PLAIN>
void VLines(benchmark::State& state) {
    int w = (int)state.range(2);
    ZOKImage im((unsigned)w, BIG, (unsigned)state.range(0));
    ZOKImage::DrawMode mode = Mode(state);
    for (auto _ : state) {
        for (int x = 0; x < w; x++) {
            if (PLAIN) {
                Plain{im, COLOUR, mode}.VLine(x, 0, BIG);
            } else {
                im.VLine(x, 0, BIG, COLOUR, mode);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * w * BIG);
}
void BM_VLine(benchmark::State& state) {
    VLines<false>(state);
}
void BM_Plain_VLine(benchmark::State& state) {
    VLines<true>(state);
}
/** Gradients over the whole image; the second argument is the direction here. */
void BM_Gradient(benchmark::State& state) {
    ZOKImage im(BIG, BIG, (unsigned)state.range(0));
    int direction = (int)state.range(1);
    for (auto _ : state) {
        im.Gradient(0, 0, BIG, BIG, 0x00102030, 0x00F0D0B0, direction);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BIG * BIG);
}
void BM_Plain_Gradient(benchmark::State& state) {
    ZOKImage im(BIG, BIG, (unsigned)state.range(0));
    int direction = (int)state.range(1);
    for (auto _ : state) {
        Plain{im, 0, ZOKImage::DRAW_NORMAL}.Gradient(BIG, BIG, 0x00102030, 0x00F0D0B0, direction);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BIG * BIG);
}
void BM_Memset_Image(benchmark::State& state) {
    size_t bytes = (size_t)(state.range(0) + 7) / 8 * BIG * BIG;
    std::vector<unsigned char> buf(bytes);
    for (auto _ : state) {
        memset(buf.data(), 0x5A, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * BIG * BIG);
}

void Both(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{8, 16, 24, 32}, {0, 1}});
}
void Normal(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{8, 16, 24, 32}, {0}});
}

}  // namespace

BENCHMARK(BM_Line_Long)->Apply(Both);
BENCHMARK(BM_Plain_Line_Long)->Apply(Both);
BENCHMARK(BM_Line_Short)->Apply(Both);
BENCHMARK(BM_Plain_Line_Short)->Apply(Both);
BENCHMARK(BM_Circle)->Apply(Both);
BENCHMARK(BM_Plain_Circle)->Apply(Both);
BENCHMARK(BM_Disk)->Apply(Normal);
BENCHMARK(BM_Plain_Disk)->Apply(Normal);
BENCHMARK(BM_Memset_Disk)->Apply(Normal);
BENCHMARK(BM_VLine)->ArgsProduct({{8, 16, 24, 32}, {0, 1}, {1024, 1000}});
BENCHMARK(BM_Plain_VLine)->ArgsProduct({{8, 16, 24, 32}, {0, 1}, {1024, 1000}});
BENCHMARK(BM_Gradient)->Apply(Both);
BENCHMARK(BM_Plain_Gradient)->Apply(Both);
BENCHMARK(BM_Memset_Image)->Apply(Normal);

BENCHMARK_MAIN();
