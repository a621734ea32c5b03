// SDL functions defined by the test program: the library's calls reach these first, which record them and pass
// them on to SDL.
#include "sdltest.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "ZOKSDLMgr.h"

namespace sdltest {

// The one record that the fixture and the SDL wrappers below share. It is built on the first call,
// so a wrapper may use it however early it runs.
Calls& Seen() {
    static Calls calls;
    return calls;
}

void SDLTest::SetUp() {
    // The 1 overrides a driver already set in the environment. SDL reads these variables when a
    // subsystem starts, so they must be set before the test initialises SDL.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Seen().Reset();
}

void SDLTest::TearDown() {
    // A derived fixture must free its SDL objects before calling this, as ScreenTest does with its
    // screen.
    EXPECT_EQ(ZOKSDLMgr::Instances(), 0u) << "a test left an SDL object alive";
    Seen().Reset();
}

}  // namespace sdltest

namespace {
// Finds the definition of name that comes after this program in the search order. An ordinary
// lookup could return the wrapper itself, which would then call itself without end.
template <typename F>
F Next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) abort();
    F out;
    // Copies the pointer's bytes because C++ does not guarantee a cast from void* to a function
    // pointer.
    memcpy(&out, &f, sizeof out);
    return out;
}
}  // namespace

using sdltest::Seen;

extern "C" {

int SDL_SetPalette(SDL_Surface* surface, int flags, SDL_Color* colors, int first, int n) {
    static auto real = Next<int (*)(SDL_Surface*, int, SDL_Color*, int, int)>("SDL_SetPalette");
    // The colours are copied, so the record outlives the caller's array; a zero or negative n
    // records an empty list.
    Seen().palettes.push_back({flags, first, std::vector<SDL_Color>(colors, colors + (n > 0 ? n : 0))});
    return real(surface, flags, colors, first, n);
}

void SDL_Delay(Uint32 ms) {
    static auto real = Next<void (*)(Uint32)>("SDL_Delay");
    Seen().delays.push_back(ms);
    real(ms);
}

Uint32 SDL_GetTicks(void) {
    static auto real = Next<Uint32 (*)(void)>("SDL_GetTicks");
    Seen().tickCalls++;
    // The step takes effect from the next call: with offset 0 and step 5, three calls add 0, 5 and
    // 10 to the real time.
    const Uint32 t = real() + Seen().tickOffset;
    Seen().tickOffset += Seen().tickStep;
    return t;
}

int SDL_Init(Uint32 flags) {
    static auto real = Next<int (*)(Uint32)>("SDL_Init");
    Seen().inits.push_back(flags);
    // SDL_Init itself goes through SDL_InitSubSystem; the flag keeps that nested call out of
    // subsystems.
    Seen().inInit = true;
    int r = real(flags);
    Seen().inInit = false;
    return r;
}

int SDL_InitSubSystem(Uint32 flags) {
    static auto real = Next<int (*)(Uint32)>("SDL_InitSubSystem");
    if (!Seen().inInit) Seen().subsystems.push_back(flags);
    return real(flags);
}

Uint8 SDL_GetMouseState(int* x, int* y) {
    static auto real = Next<Uint8 (*)(int*, int*)>("SDL_GetMouseState");
    if (!Seen().fakeMouse) return real(x, y);
    if (x) *x = Seen().mouseX;
    if (y) *y = Seen().mouseY;
    return Seen().mouseButtons;
}

SDL_Rect** SDL_ListModes(SDL_PixelFormat* format, Uint32 flags) {
    static auto real = Next<SDL_Rect** (*)(SDL_PixelFormat*, Uint32)>("SDL_ListModes");
    if (Seen().listModes) return Seen().listModes(format, flags);
    return real(format, flags);
}

SDL_Surface* SDL_SetVideoMode(int w, int h, int bpp, Uint32 flags) {
    static auto real = Next<SDL_Surface* (*)(int, int, int, Uint32)>("SDL_SetVideoMode");
    Seen().videoFlags.push_back(flags);
    return real(w, h, bpp, flags);
}

SDL_Cursor* SDL_CreateCursor(Uint8* data, Uint8* mask, int w, int h, int hx, int hy) {
    static auto real = Next<SDL_Cursor* (*)(Uint8*, Uint8*, int, int, int, int)>("SDL_CreateCursor");
    if (hx == 1 && hy == 1) {  // not SDL's own default arrow
        Seen().cursors++;
        // One bit per pixel: a 16 x 16 cursor has 16 / 8 * 16 = 32 bytes.
        Seen().cursorData.assign(data, data + w / 8 * h);
        Seen().cursorMask.assign(mask, mask + w / 8 * h);
    }
    SDL_Cursor* c = real(data, mask, w, h, hx, hy);
    if (hx == 1 && hy == 1) Seen().cursorMade = c != nullptr;
    return c;
}

void SDL_UpdateRects(SDL_Surface* screen, int n, SDL_Rect* rects) {
    static auto real = Next<void (*)(SDL_Surface*, int, SDL_Rect*)>("SDL_UpdateRects");
    Seen().updates.insert(Seen().updates.end(), rects, rects + n);
    real(screen, n, rects);
}

void SDL_WM_SetIcon(SDL_Surface* icon, Uint8* mask) {
    static auto real = Next<void (*)(SDL_Surface*, Uint8*)>("SDL_WM_SetIcon");
    sdltest::Calls::Icon i = {
        icon->w, icon->h, icon->format->BitsPerPixel, (icon->flags & SDL_SRCCOLORKEY) != 0, icon->format->colorkey, {}};
    for (int y = 0; y < icon->h; y++)
        for (int x = 0; x < icon->w; x++) {
            // Cleared first, since a pixel may fill fewer than four bytes.
            Uint32 v = 0;
            memcpy(&v, (Uint8*)icon->pixels + y * icon->pitch + x * icon->format->BytesPerPixel,
                   icon->format->BytesPerPixel);
            i.pixels.push_back(v);
        }
    Seen().icons.push_back(i);
    real(icon, mask);
}

}  // extern "C"
