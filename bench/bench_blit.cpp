// Blits, fills and text at 8, 16, 24 and 32 bits, each beside the physical limit on the same bytes
// (memcpy/memset) and SDL's own surface blits and fills of the same size. Read the results as ratios
// within one run; the argument of every benchmark is the depth.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKFont.h"
#include "ZOKImage.h"

#include "bench_util.h"

namespace {

const int BIG = 1024;
const int SPRITE = 32;
const int SPRITES = 256;
// The constant serves every depth because only its low bytes are used. On a little-endian machine
// the first bytes in memory are FF 00 FF 00, so a pixel becomes 0xFF at 8 bits, 0x00FF at 16 and
// 0xFF00FF at 24.
const unsigned KEY = 0x00FF00FFu;

// Rounds a depth up to whole bytes: 8 gives 15 / 8 = 1, and a 15-bit depth would give 22 / 8 = 2.
unsigned Bpb(int bpp) {
    return (bpp + 7) / 8;
}

/** Sprite positions spread over the big image, the same for every contender. */
const std::vector<std::pair<int, int>>& Positions() {
    // Computed on the first call and kept, so the position lookup costs nothing inside the timed
    // loops.
    static const std::vector<std::pair<int, int>> pos = zokbench::SpritePositions(SPRITES, BIG, BIG, SPRITE);
    return pos;
}

// A linear congruential generator whose unsigned arithmetic wraps by definition. Bits 16 to 23 are
// taken because the low bits of such a generator repeat after short periods. Equal seeds give
// equal bytes, which is how the CopyImage and SDL benchmarks get the same source.
void Noise(unsigned char* p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        p[i] = (unsigned char)(seed >> 16);
    }
}

/** A sprite: a disk of noise on the key colour, as a game's sprite sheet would hold. */
void MakeSprite(ZOKImage& sprite, bool noiseEverywhere) {
    Noise(sprite.pixels, (size_t)sprite.pitch * sprite.height, 99);
    unsigned bpb = sprite.BytesPerPixel();
    unsigned seed = 7;
    for (int y = 0; y < SPRITE; y++) {
        for (int x = 0; x < SPRITE; x++) {
            // Doubled coordinates keep the centre between pixels 15 and 16 in integers. x = 0
            // gives -31 and x = 31 gives 31, so the corner has 961 + 961 = 1922 > 1024 and lies
            // outside, while (0, 15) has 961 + 1 = 962 and lies inside.
            int dx = 2 * x - SPRITE + 1, dy = 2 * y - SPRITE + 1;
            bool outside = dx * dx + dy * dy > SPRITE * SPRITE;
            if (noiseEverywhere) {
                // Replaces the disk test with a coin flip per pixel, so about half the pixels get
                // the key in short, irregular runs instead of the long ones around a disk.
                seed = seed * 1103515245u + 12345u;
                outside = (seed >> 16) & 1;
            }
            if (outside) memcpy(sprite.pixels + y * sprite.pitch + x * bpb, &KEY, bpb);
        }
    }
}

SDL_Surface* Surface(int w, int h, int bpp) {
    static bool started = false;
    if (!started) {
        // The driver must be chosen before SDL_Init reads the variable; the dummy driver lets the
        // benchmarks run without a display. The static flag keeps this to the first call.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO);
        started = true;
    }
    Uint32 r = 0, g = 0, b = 0;
    // 16 bits means 5-6-5 here. An 8-bit surface keeps zero masks because its pixels are palette
    // indices. The alpha mask passed below is 0 at every depth, so 32-bit blits copy pixels
    // instead of blending them. The caller frees the surface.
    if (bpp == 16) r = 0xF800, g = 0x07E0, b = 0x001F;
    if (bpp >= 24) r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bpp, r, g, b, 0);
}

// Copies row by row because SDL may pad its rows to a different pitch. The surface must have the
// depth of the image and be at least as wide and tall, since from.pitch bytes are written to each
// row.
void FillSurface(SDL_Surface* s, const ZOKImage& from) {
    SDL_LockSurface(s);
    for (unsigned y = 0; y < from.height; y++)
        memcpy((unsigned char*)s->pixels + y * s->pitch, from.pixels + y * from.pitch, from.pitch);
    SDL_UnlockSurface(s);
}

// Call this after the timing loop, when the iteration count is final. The product is formed in 64
// bits: 4 MiB per iteration passes 32 bits after 1024 iterations.
void SetBytes(benchmark::State& state, size_t perIteration) {
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)perIteration);
}

// Whole-image copies.

void BM_CopyImage_1024(benchmark::State& state) {
    int bpp = (int)state.range(0);
    ZOKImage src(BIG, BIG, bpp), dst(BIG, BIG, bpp);
    Noise(src.pixels, (size_t)src.pitch * BIG, 1);
    for (auto _ : state) {
        dst.CopyImage(0, 0, &src, 0, 0, BIG, BIG);
        // Makes the compiler assume that memory is read here, so the copies cannot be dropped or
        // merged across iterations.
        benchmark::ClobberMemory();
    }
    SetBytes(state, (size_t)src.pitch * BIG);
}

void BM_Memcpy_1024(benchmark::State& state) {
    size_t bytes = (size_t)Bpb((int)state.range(0)) * BIG * BIG;
    // Filling both vectors writes every page before timing starts, so the loop does not pay for
    // first-touch page faults.
    std::vector<unsigned char> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}

void BM_SDLBlit_1024(benchmark::State& state) {
    int bpp = (int)state.range(0);
    SDL_Surface* src = Surface(BIG, BIG, bpp);
    // Both surfaces have the same depth and masks, so the blit needs no conversion between pixel
    // formats.
    SDL_Surface* dst = Surface(BIG, BIG, bpp);
    // The same noise as the other contenders: an untouched source reads the kernel's shared zero page, which
    // sits in the cache whatever the image size.
    ZOKImage noise(BIG, BIG, bpp);
    Noise(noise.pixels, (size_t)noise.pitch * BIG, 1);
    FillSurface(src, noise);
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::ClobberMemory();
    }
    SetBytes(state, (size_t)Bpb(bpp) * BIG * BIG);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// Sprite batches: SPRITES blits of 32 x 32 into a 1024 x 1024 image.

void BM_CopyImage_Sprites(benchmark::State& state) {
    int bpp = (int)state.range(0);
    ZOKImage sprite(SPRITE, SPRITE, bpp), dst(BIG, BIG, bpp);
    MakeSprite(sprite, false);
    const auto& pos = Positions();
    for (auto _ : state) {
        for (const auto& p : pos)
            dst.CopyImage(p.first, p.second, &sprite, 0, 0, SPRITE, SPRITE);
        benchmark::ClobberMemory();
    }
    // Counts source bytes: at 32 bits 256 sprites * 128 bytes per row * 32 rows = 1 MiB per
    // iteration.
    SetBytes(state, (size_t)SPRITES * sprite.pitch * SPRITE);
}

void BM_TCopyImage_Sprites(benchmark::State& state) {
    int bpp = (int)state.range(0);
    ZOKImage sprite(SPRITE, SPRITE, bpp), dst(BIG, BIG, bpp);
    MakeSprite(sprite, state.range(1) != 0);
    const auto& pos = Positions();
    for (auto _ : state) {
        for (const auto& p : pos)
            dst.TCopyImage(p.first, p.second, KEY, &sprite, 0, 0, SPRITE, SPRITE);
        benchmark::ClobberMemory();
    }
    // Counts whole sprites, key-coloured pixels included, so the rate has the same basis as the
    // unkeyed sprite benchmarks.
    SetBytes(state, (size_t)SPRITES * sprite.pitch * SPRITE);
}

/** The limit of a sprite batch: one memcpy per sprite row. */
void BM_Memcpy_Sprites(benchmark::State& state) {
    unsigned bpb = Bpb((int)state.range(0));
    size_t row = (size_t)bpb * SPRITE, pitch = (size_t)bpb * BIG;
    std::vector<unsigned char> src(row * SPRITE, 1), dst(pitch * BIG);
    const auto& pos = Positions();
    for (auto _ : state) {
        for (const auto& p : pos) {
            // For position (10, 2) at 32 bits the offset is 2 * 4096 + 10 * 4 = 8232. Nothing
            // clips here, so a position must leave room for 32 pixels to the right and below.
            unsigned char* d = dst.data() + p.second * pitch + p.first * bpb;
            for (int y = 0; y < SPRITE; y++)
                memcpy(d + y * pitch, src.data() + y * row, row);
        }
        benchmark::ClobberMemory();
    }
    SetBytes(state, (size_t)SPRITES * row * SPRITE);
}

void BM_SDLBlit_Sprites(benchmark::State& state) {
    int bpp = (int)state.range(0);
    bool keyed = state.range(1) != 0;
    ZOKImage sprite(SPRITE, SPRITE, bpp);
    MakeSprite(sprite, state.range(2) != 0);
    SDL_Surface* src = Surface(SPRITE, SPRITE, bpp);
    SDL_Surface* dst = Surface(BIG, BIG, bpp);
    FillSurface(src, sprite);
    // The key is cut to the pixel size so that it equals what MakeSprite stored: 0xFF, 0x00FF or
    // 0xFF00FF.
    if (keyed) SDL_SetColorKey(src, SDL_SRCCOLORKEY, KEY & (bpp == 8 ? 0xFF : bpp == 16 ? 0xFFFF : 0xFFFFFF));
    const auto& pos = Positions();
    for (auto _ : state) {
        for (const auto& p : pos) {
            // Built anew for each blit because SDL_BlitSurface writes the clipped rectangle back
            // into it.
            SDL_Rect r = {(Sint16)p.first, (Sint16)p.second, SPRITE, SPRITE};
            SDL_BlitSurface(src, nullptr, dst, &r);
        }
        benchmark::ClobberMemory();
    }
    SetBytes(state, (size_t)SPRITES * Bpb(bpp) * SPRITE * SPRITE);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// Fills of the whole 1024 x 1024 image with a colour whose bytes differ.

void BM_Rectangle_1024(benchmark::State& state) {
    int bpp = (int)state.range(0);
    ZOKImage dst(BIG, BIG, bpp);
    // With differing bytes, a pixel of 16 bits or more cannot be filled by repeating one byte, as
    // memset does.
    unsigned colour = 0x00123456;
    for (auto _ : state) {
        dst.Rectangle(0, 0, BIG, BIG, colour);
        // Alternates between 0x123456 and 0x133557, so each fill changes the low byte too and
        // writes new values even at 8 bits.
        colour ^= 0x00010101;
        benchmark::ClobberMemory();
    }
    SetBytes(state, (size_t)dst.pitch * BIG);
}

void BM_Memset_1024(benchmark::State& state) {
    size_t bytes = (size_t)Bpb((int)state.range(0)) * BIG * BIG;
    std::vector<unsigned char> dst(bytes);
    int v = 0x12;
    for (auto _ : state) {
        memset(dst.data(), v, bytes);
        v ^= 1;
        benchmark::ClobberMemory();
    }
    SetBytes(state, bytes);
}

void BM_SDLFillRect_1024(benchmark::State& state) {
    int bpp = (int)state.range(0);
    SDL_Surface* dst = Surface(BIG, BIG, bpp);
    Uint32 colour = 0x00123456;
    for (auto _ : state) {
        SDL_FillRect(dst, nullptr, colour);
        colour ^= 0x00010101;
        benchmark::ClobberMemory();
    }
    SetBytes(state, (size_t)Bpb(bpp) * BIG * BIG);
    SDL_FreeSurface(dst);
}

// Text: a 16-pixel font with 8 x 16 glyph cells, a line of 64 characters, 32 lines per iteration.

ZOKFont* MakeFont() {
    // 96 cells of 8 pixels side by side, one for each code from 32 to 127. The pattern below sets
    // two pixels in five: row 0 starts 1, 0, 0, 1, 0.
    ZOKImage sheet(96 * 8, 16, 8);
    for (unsigned y = 0; y < 16; y++)
        for (unsigned x = 0; x < sheet.width; x++)
            sheet.pixels[y * sheet.width + x] = ((x * 7 + y * 3) % 5) < 2;
    ZOKFont* font = new ZOKFont("bench", 32, 127, &sheet, 1);
    // Starts at 33 because the space has no glyph here; whiteSize is set for it below. Each cell
    // begins at (c - 32) * 8, so 'A' (65) is at x = 264.
    for (unsigned c = 33; c < 128; c++) {
        ZOKChar g = {(unsigned short)((c - 32) * 8), 0, 7, 12, (short)(c % 3 == 0 ? 3 : 0)};
        font->SetChar((unsigned char)c, &g);
    }
    font->ascent = 12;
    font->descent = 4;
    font->charSpacing = 1;
    font->whiteSize = 5;
    // The caller owns the font and deletes it.
    return font;
}

// Must stay 64 characters long, because the byte counts and BM_Memset_TextBoxes use 64 as a
// literal.
const char LINE[] = "The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGH";

void BM_DrawText(benchmark::State& state) {
    int bpp = (int)state.range(0);
    // The last line starts at y = 31 * 18 = 558, so its 16-pixel cells end at 574, inside the 600
    // rows.
    ZOKImage dst(BIG, 600, bpp);
    ZOKFont* font = MakeFont();
    for (auto _ : state) {
        for (int line = 0; line < 32; line++)
            dst.DrawText(4, line * 18, LINE, 0x00FFEEDD, font, ALIGN_TOP, -1);
        benchmark::ClobberMemory();
    }
    // A nominal count of full 8 x 16 cells, not of pixels really set, so that it matches the
    // memset benchmark below.
    SetBytes(state, (size_t)32 * 64 * 8 * 16 * Bpb(bpp));
    delete font;
}

/** The limit of text drawing: filling the same glyph boxes (8 x 16 pixels each) with memset. */
void BM_Memset_TextBoxes(benchmark::State& state) {
    unsigned bpb = Bpb((int)state.range(0));
    size_t pitch = (size_t)bpb * BIG;
    std::vector<unsigned char> dst(pitch * 600);
    for (auto _ : state) {
        for (int line = 0; line < 32; line++)
            for (int c = 0; c < 64; c++) {
                unsigned char* d = dst.data() + (size_t)line * 18 * pitch + (4 + c * 8) * bpb;
                for (int y = 0; y < 16; y++)
                    memset(d + y * pitch, 0xDD, 8 * bpb);
            }
        benchmark::ClobberMemory();
    }
    SetBytes(state, (size_t)32 * 64 * 8 * 16 * bpb);
}

void Depths(benchmark::internal::Benchmark* b) {
    for (int bpp : {8, 16, 24, 32})
        b->Arg(bpp);
}

}  // namespace

BENCHMARK(BM_CopyImage_1024)->Apply(Depths);
BENCHMARK(BM_Memcpy_1024)->Apply(Depths);
BENCHMARK(BM_SDLBlit_1024)->Apply(Depths);
BENCHMARK(BM_CopyImage_Sprites)->Apply(Depths);
BENCHMARK(BM_Memcpy_Sprites)->Apply(Depths);
// Arguments: depth, key (SDL only), sprite noise everywhere instead of a disk.
BENCHMARK(BM_SDLBlit_Sprites)->ArgsProduct({{8, 16, 24, 32}, {0}, {0}});
// The second argument picks the sprite: 0 for the disk, 1 for the coin flip per pixel.
BENCHMARK(BM_TCopyImage_Sprites)->ArgsProduct({{8, 16, 24, 32}, {0, 1}});
BENCHMARK(BM_SDLBlit_Sprites)->ArgsProduct({{8, 16, 24, 32}, {1}, {0, 1}});
BENCHMARK(BM_Rectangle_1024)->Apply(Depths);
BENCHMARK(BM_Memset_1024)->Apply(Depths);
BENCHMARK(BM_SDLFillRect_1024)->Apply(Depths);
BENCHMARK(BM_DrawText)->Apply(Depths);
BENCHMARK(BM_Memset_TextBoxes)->Apply(Depths);

BENCHMARK_MAIN();
