// Drawing on the software screen: image copies (opaque and keyed, sprites and the full screen) and span fills on
// a 640 x 480 screen surface at 8, 16 and 32 bits, each beside SDL's own blit or fill on the same surface and
// beside memcpy/memset of the same rows, in one run. The argument of every benchmark is the depth.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKImage.h"
#include "ZOKPal.h"
#include "ZOKScreen.h"

#include "bench_util.h"

namespace {

const int W = 640, H = 480;
const int SPRITE = 32;
const int SPRITES = 256;
const unsigned KEY = 0x00FF00FFu;

void Noise(unsigned char* p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        p[i] = (unsigned char)(seed >> 16);
    }
}

unsigned Key(int bpp) {
    return KEY & (bpp == 8 ? 0xFFu : bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu);
}

/** The screen at depth bpp, with a grey palette at 8 bits. */
ZOKScreen* Screen(int bpp) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ZOKScreen* screen = ZOKScreen::Singleton();
    if (!screen->Init(W, H, SDL_SWSURFACE, (unsigned)bpp) || screen->Surface()->format->BitsPerPixel != bpp) {
        return nullptr;
    }
    if (bpp == 8) {
        ZOKPal grey(256);
        grey.GenerateGreyScale(256);
        screen->ReplacePalette(&grey);
    }
    return screen;
}

/** An image of noise; with a key disk, the key colour around a disk of noise, as a sprite sheet holds. */
void Fill(ZOKImage& im, bool sprite) {
    Noise(im.pixels, (size_t)im.pitch * im.height, 99);
    if (!sprite) return;
    const unsigned bpb = im.BytesPerPixel();
    const unsigned key = KEY;
    for (int y = 0; y < (int)im.height; y++)
        for (int x = 0; x < (int)im.width; x++) {
            int dx = 2 * x - (int)im.width + 1, dy = 2 * y - (int)im.height + 1;
            if (dx * dx * (int)(im.height * im.height) + dy * dy * (int)(im.width * im.width) >
                (int)(im.width * im.width * im.height * im.height))
                memcpy(im.pixels + y * im.pitch + x * bpb, &key, bpb);
        }
}

/** SDL's view of an image, in the screen's format (and palette), so that SDL's blit is a copy too. */
SDL_Surface* Wrap(ZOKImage& im, SDL_Surface* screen, bool keyed) {
    const SDL_PixelFormat* f = screen->format;
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(im.pixels, (int)im.width, (int)im.height, im.bpp, (int)im.pitch, f->Rmask,
                                              f->Gmask, f->Bmask, 0);
    if (s && f->palette) SDL_SetColors(s, f->palette->colors, 0, f->palette->ncolors);
    if (s && keyed) SDL_SetColorKey(s, SDL_SRCCOLORKEY, Key(im.bpp));
    return s;
}

/** Sprite positions over the screen, the same for every contender. */
const std::vector<std::pair<int, int>>& Positions() {
    static const std::vector<std::pair<int, int>> pos = zokbench::SpritePositions(SPRITES, W, H, SPRITE);
    return pos;
}

void Done(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
    delete ZOKScreen::Singleton();
}

/** How a benchmark copies: 0 the library, 1 SDL_BlitSurface, 2 memcpy of the rows. */
enum Who { ZOK = 0, SDL = 1, MEM = 2 };

void BM_FullCopy(benchmark::State& state) {
    const int bpp = (int)state.range(0), who = (int)state.range(1);
    const bool keyed = state.range(2) != 0;
    ZOKScreen* screen = Screen(bpp);
    if (!screen) return state.SkipWithError("no screen of that depth");
    SDL_Surface* s = screen->Surface();
    ZOKImage im(W, H, bpp);
    Fill(im, keyed);
    SDL_Surface* src = Wrap(im, s, keyed);
    for (auto _ : state) {
        if (who == ZOK && keyed) {
            screen->TCopyImage(0, 0, Key(bpp), &im, 0, 0, W, H);
        } else if (who == ZOK) {
            screen->CopyImage(0, 0, &im, 0, 0, W, H);
        } else if (who == SDL) {
            SDL_BlitSurface(src, nullptr, s, nullptr);
        } else {
            for (int y = 0; y < H; y++)
                memcpy((unsigned char*)s->pixels + y * s->pitch, im.pixels + y * im.pitch, im.pitch);
        }
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    Done(state, (size_t)im.pitch * H);
}

void BM_Sprites(benchmark::State& state) {
    const int bpp = (int)state.range(0), who = (int)state.range(1);
    const bool keyed = state.range(2) != 0;
    ZOKScreen* screen = Screen(bpp);
    if (!screen) return state.SkipWithError("no screen of that depth");
    SDL_Surface* s = screen->Surface();
    ZOKImage im(SPRITE, SPRITE, bpp);
    Fill(im, true);
    SDL_Surface* src = Wrap(im, s, keyed);
    const auto& pos = Positions();
    const unsigned key = Key(bpp);
    for (auto _ : state) {
        for (const auto& p : pos) {
            if (who == ZOK && keyed) {
                screen->TCopyImage(p.first, p.second, key, &im, 0, 0, SPRITE, SPRITE);
            } else if (who == ZOK) {
                screen->CopyImage(p.first, p.second, &im, 0, 0, SPRITE, SPRITE);
            } else if (who == SDL) {
                SDL_Rect r = {(Sint16)p.first, (Sint16)p.second, SPRITE, SPRITE};
                SDL_BlitSurface(src, nullptr, s, &r);
            } else {
                unsigned char* d = (unsigned char*)s->pixels + p.second * s->pitch + p.first * im.BytesPerPixel();
                for (int y = 0; y < SPRITE; y++)
                    memcpy(d + y * s->pitch, im.pixels + y * im.pitch, im.pitch);
            }
        }
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(src);
    Done(state, (size_t)SPRITES * im.pitch * SPRITE);
}

/**
 * Fills with a colour whose bytes differ: shape 0 every row as one HLine, 1 the whole screen as one rectangle,
 * 2 the sprite boxes (SPRITE x SPRITE) as rectangles.
 */
void BM_Fill(benchmark::State& state) {
    const int bpp = (int)state.range(0), who = (int)state.range(1), shape = (int)state.range(2);
    ZOKScreen* screen = Screen(bpp);
    if (!screen) return state.SkipWithError("no screen of that depth");
    SDL_Surface* s = screen->Surface();
    const unsigned bpb = s->format->BytesPerPixel;
    std::vector<std::pair<int, int>> boxes = Positions();
    int bw = SPRITE, bh = SPRITE;
    if (shape != 2) boxes = {{0, 0}}, bw = W, bh = H;
    unsigned colour = 0x00123456;
    for (auto _ : state) {
        for (const auto& p : boxes) {
            if (who == ZOK && shape == 0) {
                for (int y = 0; y < H; y++)
                    screen->HLine(0, y, W, colour);
            } else if (who == ZOK) {
                screen->Rectangle(p.first, p.second, (unsigned)bw, (unsigned)bh, colour);
            } else if (who == SDL) {
                SDL_Rect r = {(Sint16)p.first, (Sint16)p.second, (Uint16)bw, (Uint16)bh};
                SDL_FillRect(s, &r, colour);
            } else {
                unsigned char* d = (unsigned char*)s->pixels + p.second * s->pitch + p.first * bpb;
                for (int y = 0; y < bh; y++)
                    memset(d + y * s->pitch, (int)(colour & 0xFF), (size_t)bw * bpb);
            }
        }
        colour ^= 0x00010101;
        benchmark::ClobberMemory();
    }
    Done(state, boxes.size() * bw * bh * bpb);
}

}  // namespace

// Arguments: depth, contender (0 zok, 1 SDL, 2 memcpy/memset), then keyed (copies) or shape (fills).
BENCHMARK(BM_FullCopy)->ArgsProduct({{8, 16, 32}, {0, 1, 2}, {0}});
BENCHMARK(BM_FullCopy)->ArgsProduct({{8, 16, 32}, {0, 1}, {1}});
BENCHMARK(BM_Sprites)->ArgsProduct({{8, 16, 32}, {0, 1, 2}, {0}});
BENCHMARK(BM_Sprites)->ArgsProduct({{8, 16, 32}, {0, 1}, {1}});
BENCHMARK(BM_Fill)->ArgsProduct({{8, 16, 32}, {0}, {0, 1, 2}});
BENCHMARK(BM_Fill)->ArgsProduct({{8, 16, 32}, {1, 2}, {1, 2}});

BENCHMARK_MAIN();
