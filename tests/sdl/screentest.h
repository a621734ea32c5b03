// The screen fixture: a headless screen of one depth beside a memory image that takes the same drawing, so that
// every surface byte can be compared with what the image code does.
#pragma once

#include <cstring>

#include "ZOKImage.h"
#include "ZOKPal.h"
#include "ZOKScreen.h"
#include "sdltest.h"

namespace sdltest {

class ScreenTest : public SDLTest {
  protected:
    void TearDown() override {
        delete screen;
        screen = nullptr;
        SDLTest::TearDown();
    }
    /** Opens a w x h screen of depth bpp (asserting that SDL gave that depth). */
    void Open(unsigned bpp, unsigned w = 64, unsigned h = 48) {
        screen = ZOKScreen::Singleton();
        ASSERT_TRUE(screen->Init(w, h, SDL_SWSURFACE, bpp));
        ASSERT_EQ(screen->Surface()->format->BitsPerPixel, bpp);
        ASSERT_NE(screen->Surface()->pixels, nullptr);
        SDL_FillRect(S(), nullptr, 0);  // a new video surface may hold anything
    }
    SDL_Surface* S() const { return screen->Surface(); }
    /** A pattern of bytes over the whole surface, the same in the image ref. */
    void Scribble(ZOKImage& ref, unsigned seed = 1) {
        const unsigned bpb = ref.BytesPerPixel();
        for (unsigned y = 0; y < ref.height; y++)
            for (unsigned x = 0; x < ref.width * bpb; x++) {
                seed = seed * 1103515245u + 12345u;
                Row(y)[x] = ref.pixels[y * ref.pitch + x] = (unsigned char)(seed >> 16);
            }
    }
    unsigned char* Row(unsigned y) const { return (unsigned char*)S()->pixels + (size_t)y * S()->pitch; }
    /** True when the surface holds exactly the image's pixels. */
    ::testing::AssertionResult SameAs(const ZOKImage& ref) const {
        if ((int)ref.width != S()->w || (int)ref.height != S()->h) return ::testing::AssertionFailure() << "size";
        for (unsigned y = 0; y < ref.height; y++)
            if (memcmp(Row(y), ref.pixels + y * ref.pitch, ref.pitch) != 0)
                return ::testing::AssertionFailure() << "row " << y << " differs";
        return ::testing::AssertionSuccess();
    }
    ZOKScreen* screen = nullptr;
};

}  // namespace sdltest
