// Helpers of the SDL tests: the headless video driver, and SDL calls seen (and some answered) by the test program,
// which defines them in front of SDL's own.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <vector>

namespace sdltest {

/** One SDL_SetPalette call: its flags and the colours it set from index first. */
struct PaletteCall {
    int flags;
    int first;
    std::vector<SDL_Color> colours;
};

/** What the program's SDL wrappers saw, and how they answer; Reset() before each test. */
struct Calls {
    std::vector<PaletteCall> palettes;
    std::vector<Uint32> delays;      // SDL_Delay arguments
    std::vector<Uint32> inits;       // SDL_Init arguments
    std::vector<Uint32> subsystems;  // SDL_InitSubSystem arguments, but for SDL_Init's own calls
    bool inInit = false;
    Uint32 tickOffset = 0;  // added to every SDL_GetTicks result
    Uint32 tickStep = 0;    // added to tickOffset after each SDL_GetTicks call
    unsigned tickCalls = 0;
    bool fakeMouse = false;  // SDL_GetMouseState answers the three values below
    Uint8 mouseButtons = 0;
    int mouseX = 0, mouseY = 0;
    std::vector<Uint32> videoFlags;             // SDL_SetVideoMode flags
    int cursors = 0;                            // SDL_CreateCursor calls with the hot spot (1, 1)
    std::vector<Uint8> cursorData, cursorMask;  // of the last of them
    bool cursorMade = false;                    // and whether SDL made it
    std::vector<SDL_Rect> updates;              // SDL_UpdateRects rectangles
    struct Icon {
        int w, h, bpp;
        bool keyed;
        Uint32 key;
        std::vector<Uint32> pixels;  // SDL_MapRGB-independent: raw pixel values, row by row
    };
    std::vector<Icon> icons;                                        // SDL_WM_SetIcon surfaces
    std::function<SDL_Rect**(SDL_PixelFormat*, Uint32)> listModes;  // SDL_ListModes answer when set
    void Reset() { *this = Calls(); }
};
Calls& Seen();

/** Selects SDL's headless drivers (before SDL starts) and clears what the wrappers saw. */
class SDLTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace sdltest
