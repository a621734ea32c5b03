// The GL screen on a real X display: modes and their side effects, resizing, titles, extension look-ups and
// front-buffer screenshots read back through ImageMagick.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../testutil.h"
#include "Z3DScreen.h"
#include "ZOKImage.h"
#include "gltest.h"

namespace {

using zoktest::CaptureLog;
using zoktest::TempDir;

// One row of the depth table: the bits per pixel asked for and the bits each colour channel should
// then get.
struct SizeCase {
    unsigned bpp;
    int red, green, blue;
};

TEST(Z3DScreenTest, ChannelSizesByDepth) {
    // A depth of 16 expects 5, 5, 5 like 15 does, so green gets no sixth bit, and 0 falls back to
    // 8 bits a channel. In the 8-bit row red gets 2 bits, and 2 + 3 + 3 = 8.
    const SizeCase cases[] = {{8, 2, 3, 3}, {15, 5, 5, 5}, {16, 5, 5, 5}, {24, 8, 8, 8}, {32, 8, 8, 8}, {0, 8, 8, 8}};
    for (const SizeCase& c : cases) {
        // None of the expected sizes is zero, so a channel that ChannelSizes left unset would fail
        // its check.
        int r = 0, g = 0, b = 0;
        Z3DScreen::ChannelSizes(c.bpp, r, g, b);
        EXPECT_EQ(r, c.red) << c.bpp;
        EXPECT_EQ(g, c.green) << c.bpp;
        EXPECT_EQ(b, c.blue) << c.bpp;
    }
}

TEST(Z3DScreenTest, SingletonLifecycle) {
    // A driver named in the environment would override SDL's own choice and could bypass the X
    // display.
    unsetenv("SDL_VIDEODRIVER");
    Z3DScreen* s = Z3DScreen::Singleton();
    EXPECT_EQ(s, Z3DScreen::Singleton());
    // Singleton alone starts SDL's video subsystem but opens no window. The mode stays MODE_NEW
    // and the surface null until Init is called.
    EXPECT_EQ(s->GetMode(), Z3DScreen::MODE_NEW);
    EXPECT_EQ(s->GetSurface(), nullptr);
    EXPECT_NE(ZOKSDLMgr::SDLState() & SDL_INIT_VIDEO, 0u);
    EXPECT_FALSE(s->BMPScreenshot("never"));  // no window yet
    delete s;
    // Deleting the screen gives up the last use of SDL and clears the singleton. The next call has
    // to build a fresh object, which its MODE_NEW confirms; comparing addresses would prove
    // nothing, as the allocator may reuse one.
    EXPECT_EQ(ZOKSDLMgr::Instances(), 0u);
    Z3DScreen* again = Z3DScreen::Singleton();
    EXPECT_EQ(again->GetMode(), Z3DScreen::MODE_NEW);
    delete again;
}

TEST(Z3DScreenTest, WindowedInit) {
    Z3DScreen* s = gltest::Open(160, 120);
    ASSERT_NE(s, nullptr) << "no OpenGL context: run under xvfb-run";
    EXPECT_EQ(s->GetMode(), Z3DScreen::MODE_WINDOW);
    ASSERT_NE(s->GetSurface(), nullptr);
    EXPECT_EQ(s->GetSurface()->w, 160);
    EXPECT_EQ(s->GetSurface()->h, 120);
    EXPECT_NE(s->GetSurface()->flags & SDL_OPENGL, 0u);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_EQ(SDL_WM_GrabInput(SDL_GRAB_QUERY), SDL_GRAB_OFF);
    delete s;
}

TEST(Z3DScreenTest, FullScreenDoubleBuffered) {
    unsetenv("SDL_VIDEODRIVER");
    // Cleared first, so that the value read back further down can only have been set by Init.
    unsetenv("MESA_GLX_FX");
    Z3DScreen* s = Z3DScreen::Singleton();
    ASSERT_TRUE(s->Init(640, 480, SDL_FULLSCREEN | SDL_DOUBLEBUF, 32));
    gltest::PinLoadedLibraries();
    EXPECT_EQ(s->GetMode(), Z3DScreen::MODE_FULLSCREEN);
    ASSERT_NE(s->GetSurface(), nullptr);
    EXPECT_NE(s->GetSurface()->flags & SDL_FULLSCREEN, 0u);
    const char* fx = getenv("MESA_GLX_FX");
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx, "f");
    // SDL reports what the context really got, not what was requested, so this has to come after
    // Init. Its return value of 0 means success.
    int dbl = 0;
    EXPECT_EQ(SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &dbl), 0);
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_EQ(SDL_WM_GrabInput(SDL_GRAB_QUERY), SDL_GRAB_ON);
    // Back to a window: the pointer shows and moves freely again.
    ASSERT_TRUE(s->Init(320, 240, SDL_DOUBLEBUF, 32));
    EXPECT_EQ(s->GetMode(), Z3DScreen::MODE_WINDOW);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(SDL_WM_GrabInput(SDL_GRAB_QUERY), SDL_GRAB_OFF);
    delete s;
}

TEST(Z3DScreenTest, RefusedModeFails) {
    unsetenv("SDL_VIDEODRIVER");
    Z3DScreen* s = Z3DScreen::Singleton();
    // Starts as true, so that a false below must come from Init.
    bool ok = true;
    // SDL refuses 15-bit OpenGL modes; too large a size never reaches it.
    std::string log = CaptureLog([&] { ok = s->Init(320, 240, 0, 15); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(s->GetMode(), Z3DScreen::MODE_FAILED);
    // A failed Init leaves no surface behind, and BMPScreenshot then refuses in the same way as
    // before the first Init.
    EXPECT_EQ(s->GetSurface(), nullptr);
    EXPECT_NE(log.find("Video3D error: "), std::string::npos) << log;
    EXPECT_FALSE(s->BMPScreenshot("never"));
    // 0x80000000 is 2^31, one more than the largest int. SDL takes sizes as int, so this width
    // would arrive there as a negative number.
    log = CaptureLog([&] { ok = s->Init(0x80000000u, 240, 0, 32); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Video3D error: "), std::string::npos) << log;
    delete s;
}

TEST(Z3DScreenTest, Resize) {
    Z3DScreen* s = gltest::Open(160, 120);
    ASSERT_NE(s, nullptr);
    SDL_Surface* before = s->GetSurface();
    // The window was opened without SDL_RESIZABLE, so Resize declines and the old surface stays in
    // use, with its pointer and width unchanged.
    EXPECT_FALSE(s->Resize(200, 100));
    EXPECT_EQ(s->GetSurface(), before);
    EXPECT_EQ(s->GetSurface()->w, 160);

    // Init may be called again on a live screen and replaces the mode. Here it adds the flag that
    // Resize depends on.
    ASSERT_TRUE(s->Init(160, 120, SDL_RESIZABLE, 32));
    ASSERT_TRUE(s->Resize(200, 100));
    ASSERT_NE(s->GetSurface(), nullptr);
    EXPECT_EQ(s->GetSurface()->w, 200);
    EXPECT_EQ(s->GetSurface()->h, 100);
    // Still resizable, although sdl12-compat leaves SDL_RESIZABLE out of the surface's flags.
    ASSERT_TRUE(s->Resize(90, 50));
    EXPECT_EQ(s->GetSurface()->w, 90);
    delete s;
}

TEST(Z3DScreenTest, SetNames) {
    Z3DScreen* s = gltest::Open(64, 64);
    ASSERT_NE(s, nullptr);
    char* title = nullptr;
    char* icon = nullptr;
    // A null icon name makes the window title serve as the icon name too.
    s->SetNames("Game", nullptr);
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(icon, nullptr);
    EXPECT_STREQ(title, "Game");
    EXPECT_STREQ(icon, "Game");
    s->SetNames("Game", "G");
    // SDL hands out pointers to its own strings, which the caller must not free. They are fetched
    // again because SetNames may have replaced the strings.
    SDL_WM_GetCaption(&title, &icon);
    EXPECT_STREQ(title, "Game");
    EXPECT_STREQ(icon, "G");
    delete s;
}

TEST(Z3DScreenTest, ExtensionsLookedUpAndClearedByInit) {
    Z3DScreen* s = gltest::Open(64, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->glActiveTextureARB, nullptr);
    // The result tells whether something is missing, so false is the good outcome. The entry
    // points are null until this call fills them.
    EXPECT_FALSE(s->EnableGLMultitex());  // llvmpipe has ARB multitexture
    EXPECT_FALSE(s->MultitexMissing());
    EXPECT_NE(s->glActiveTextureARB, nullptr);
    EXPECT_NE(s->glMultiTexCoord2fARB, nullptr);
    EXPECT_NE(s->glClientActiveTextureARB, nullptr);
    EXPECT_FALSE(s->EnableGLArrays());
    EXPECT_NE(s->glLockArraysEXT, nullptr);
    EXPECT_NE(s->glUnlockArraysEXT, nullptr);
    // The entry points work: texture unit 1 becomes active.
    s->glActiveTextureARB(GL_TEXTURE1_ARB);
    GLint unit = 0;
    // GL answers with the enum GL_TEXTURE1_ARB, not with the plain unit number 1.
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    EXPECT_EQ(unit, GL_TEXTURE1_ARB);
    // Later texture calls act on the active unit, so unit 0 is made current again.
    s->glActiveTextureARB(GL_TEXTURE0_ARB);

    ASSERT_TRUE(s->Init(64, 64, 0, 32));
    // A new mode can bring a new GL context, for which old entry points need not hold. Init
    // therefore resets all five to null, and callers must enable the extensions again after each
    // Init.
    EXPECT_EQ(s->glActiveTextureARB, nullptr);
    EXPECT_EQ(s->glMultiTexCoord2fARB, nullptr);
    EXPECT_EQ(s->glClientActiveTextureARB, nullptr);
    EXPECT_EQ(s->glLockArraysEXT, nullptr);
    EXPECT_EQ(s->glUnlockArraysEXT, nullptr);
    delete s;
}

// Fills (x, y, w, h) in window pixels with one colour.
void Fill(int x, int y, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    glColor3ub(r, g, b);
    glBegin(GL_QUADS);
    // The corners run from top left down and around. The far edges are exclusive: x = 50 with w =
    // 1 covers column 50 and nothing of column 51.
    glVertex2i(x, y);
    glVertex2i(x, y + h);
    glVertex2i(x + w, y + h);
    glVertex2i(x + w, y);
    glEnd();
}

// A width of 101 pixels makes rows of 303 bytes, not a multiple of GL's default pack alignment.
const unsigned SHOT_W = 101, SHOT_H = 37;

TEST(Z3DScreenTest, ScreenshotOfFrontBuffer) {
    Z3DScreen* s = gltest::Open(SHOT_W, SHOT_H);
    ASSERT_NE(s, nullptr);
    TempDir dir;
    const std::string prefix = dir / "shot";
    // With numbers 000 and 001 already taken, the first screenshot has to skip to 002 and leave
    // both files as they are.
    ASSERT_TRUE(zoktest::WriteAll(prefix + "000.bmp", std::string("keep0")));
    ASSERT_TRUE(zoktest::WriteAll(prefix + "001.bmp", std::string("keep1")));

    // The patches differ in size, place and colour, so a flipped, mirrored or channel-swapped
    // picture cannot match by chance.
    Fill(0, 0, SHOT_W, SHOT_H, 0, 0, 255);          // blue background
    Fill(0, 0, 10, 5, 255, 0, 0);                   // red top-left corner
    Fill(SHOT_W - 7, SHOT_H - 3, 7, 3, 0, 255, 0);  // green bottom-right corner
    Fill(50, 20, 1, 1, 255, 255, 0);                // one yellow pixel
    // Waits until the drawing is complete, since the screenshot reads the front buffer.
    glFinish();
    // With an alignment of 4, GL would pad each 303-byte row to 304 bytes. The screenshot needs
    // tightly packed rows but must restore the caller's setting, which is checked after the call.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    ASSERT_TRUE(s->BMPScreenshot(prefix.c_str()));
    GLint align = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 4);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);  // nothing left pending for the game's next GL check
    EXPECT_EQ(zoktest::ReadAll(prefix + "000.bmp"), gltest::Bytes({'k', 'e', 'e', 'p', '0'}));
    EXPECT_EQ(zoktest::ReadAll(prefix + "001.bmp"), gltest::Bytes({'k', 'e', 'e', 'p', '1'}));

    const std::string raw = dir / "shot.rgb";
    // ImageMagick acts as an independent decoder. BMP keeps its rows bottom-up and its pixels as
    // blue, green, red; the raw output is top row first in red, green, blue order.
    ASSERT_TRUE(zoktest::Run("convert '" + prefix + "002.bmp' -depth 8 rgb:'" + raw + "'"));
    const gltest::Bytes got = zoktest::ReadAll(raw);
    ASSERT_EQ(got.size(), (size_t)SHOT_W * SHOT_H * 3);
    gltest::Bytes want;
    for (unsigned y = 0; y < SHOT_H; y++)
        for (unsigned x = 0; x < SHOT_W; x++) {
            // Each pixel starts as background blue and the patches then override it. The green one
            // begins at x = 94 and y = 34, and no two patches overlap, so their order does not
            // matter.
            unsigned char px[3] = {0, 0, 255};
            if (x < 10 && y < 5) px[0] = 255, px[2] = 0;
            if (x >= SHOT_W - 7 && y >= SHOT_H - 3) px[1] = 255, px[2] = 0;
            if (x == 50 && y == 20) px[0] = px[1] = 255, px[2] = 0;
            want.insert(want.end(), px, px + 3);
        }
    EXPECT_TRUE(got == want);
    EXPECT_EQ(gltest::Screen(SHOT_W, SHOT_H), want);  // the same as GL's own reading

    // The next number follows; the image is the library's own 24-bit BMP.
    ASSERT_TRUE(s->BMPScreenshot(prefix.c_str()));
    ZOKImage back;
    ASSERT_TRUE(back.LoadName((prefix + "003.bmp").c_str(), IMG_BMP));
    EXPECT_EQ(back.width, SHOT_W);
    EXPECT_EQ(back.height, SHOT_H);
    EXPECT_EQ(back.bpp, 24);
    delete s;
}

TEST(Z3DScreenTest, ScreenshotNumbersRunOut) {
    Z3DScreen* s = gltest::Open(16, 16);
    ASSERT_NE(s, nullptr);
    TempDir dir;
    const std::string prefix = dir / "full";
    char name[64];
    // Fills the numbers 000 to 998, which are all the numbers a screenshot may take. The call must
    // then fail without overwriting 998 or moving on to 999.
    for (unsigned n = 0; n < 999; n++) {
        snprintf(name, sizeof name, "%03u.bmp", n);
        ASSERT_TRUE(zoktest::WriteAll(prefix + name, std::string("x")));
    }
    EXPECT_FALSE(s->BMPScreenshot(prefix.c_str()));
    EXPECT_EQ(zoktest::ReadAll(prefix + "998.bmp"), gltest::Bytes({'x'}));
    // Opening for reading tests whether the file exists without creating it.
    FILE* f = fopen((prefix + "999.bmp").c_str(), "rb");
    EXPECT_EQ(f, nullptr);
    if (f) fclose(f);
    EXPECT_FALSE(s->BMPScreenshot(nullptr));
    // The directory does not exist, so the file cannot be created, and the failure is returned to
    // the caller.
    EXPECT_FALSE(s->BMPScreenshot((dir / "missing/dir/shot").c_str()));
    delete s;
}

}  // namespace
