/*
 * Opens the game's OpenGL window through SDL, resizes it, saves what it shows as a BMP and fetches
 * extension entry points. Init comes first: it sets the GL attributes, creates the surface and
 * records the flags that Resize reuses. The surface pointer doubles as the test for an open
 * window, so Resize and BMPScreenshot return false while it is null. A successful Init clears the
 * extension pointers, hence the two lookups have to follow it.
 */
#include "Z3DScreen.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"

Z3DScreen* Z3DScreen::m_instance = nullptr;

namespace {

// putenv keeps the pointer: the text must live as long as the process.
char MESA_FULLSCREEN[] = "MESA_GLX_FX=f";

const unsigned SCREENSHOT_NUMBERS = 999;

}  // namespace

Z3DScreen::Z3DScreen() : ZOKSDLMgr(SDL_INIT_VIDEO) {}

// Creates the object on demand, without locking. The destructor clears m_instance, so a call after
// the game has deleted the screen builds a new one, which needs its own Init.
Z3DScreen* Z3DScreen::Singleton() {
    if (!m_instance) m_instance = new Z3DScreen();
    return m_instance;
}

Z3DScreen::~Z3DScreen() {
    if (m_instance == this) m_instance = nullptr;
    if (surface) {
        SDL_FreeSurface(surface);
        surface = nullptr;
        SDL_WM_GrabInput(SDL_GRAB_OFF);
    }
}

// SDL takes these sizes as minimums, so 5 bits each for depth 16 (15 in total) also admit a 5-6-5
// visual. Depth 8 splits as 2 + 3 + 3; 24, 32 and other values ask for 8 per channel.
void Z3DScreen::ChannelSizes(unsigned bpp, int& red, int& green, int& blue) {
    if (bpp == 8) {
        red = 2, green = 3, blue = 3;
    } else if (bpp == 15 || bpp == 16) {
        red = green = blue = 5;
    } else {
        red = green = blue = 8;
    }
}

bool Z3DScreen::Init(unsigned width, unsigned height, unsigned flags, unsigned bpp) {
    int red, green, blue;
    ChannelSizes(bpp, red, green, blue);
    // SDL reads the attributes while it creates the context, so they have to precede
    // SDL_SetVideoMode.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, (int)bpp);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    if (flags & SDL_DOUBLEBUF) {
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        flags &= ~(unsigned)SDL_DOUBLEBUF;
    }
    const bool full = (flags & SDL_FULLSCREEN) != 0;
    if (full) putenv(MESA_FULLSCREEN);

    // SDL owns the display surface, so the old pointer is simply dropped. Sizes beyond INT_MAX
    // skip the call and end in the failure branch.
    surface = nullptr;
    if (width <= (unsigned)INT_MAX && height <= (unsigned)INT_MAX && bpp <= (unsigned)INT_MAX)
        surface = SDL_SetVideoMode((int)width, (int)height, (int)bpp, flags | SDL_OPENGL);
    videoFlags = surface ? (flags | SDL_OPENGL) : 0;
    if (!surface) {
        const char* why = SDL_GetError();
        ZOK::ERR("Video3D error: %s\n", why ? why : "");
        mode = MODE_FAILED;
        return false;
    }
    if (full) {
        SDL_ShowCursor(SDL_DISABLE);
        SDL_WM_GrabInput(SDL_GRAB_ON);
        SDL_WarpMouse((Uint16)(width / 2), (Uint16)(height / 2));
        mode = MODE_FULLSCREEN;
    } else {
        // Back in a window from full screen: the pointer is the user's again.
        if (mode == MODE_FULLSCREEN) {
            SDL_WM_GrabInput(SDL_GRAB_OFF);
            SDL_ShowCursor(SDL_ENABLE);
        }
        mode = MODE_WINDOW;
    }
    glActiveTextureARB = nullptr;
    glMultiTexCoord2fARB = nullptr;
    glClientActiveTextureARB = nullptr;
    glLockArraysEXT = nullptr;
    glUnlockArraysEXT = nullptr;
    return true;
}

// Only the size changes; depth and flags come from the current mode. When SDL refuses, surface
// turns null and a new Init is needed.
bool Z3DScreen::Resize(unsigned width, unsigned height) {
    // sdl12-compat leaves SDL_RESIZABLE out of the surface's flags: the mode asked for tells.
    const unsigned flags = surface ? (surface->flags | videoFlags) : 0;
    if (!surface || !(flags & SDL_RESIZABLE)) return false;
    if (width > (unsigned)INT_MAX || height > (unsigned)INT_MAX) return false;
    surface = SDL_SetVideoMode((int)width, (int)height, surface->format->BitsPerPixel, flags);
    if (!surface) videoFlags = 0;
    return surface != nullptr;
}

void Z3DScreen::SetNames(const char* title, const char* icon) {
    SDL_WM_SetCaption(title, icon ? icon : title);
}

bool Z3DScreen::BMPScreenshot(const char* prefix) {
    if (!surface || !prefix) return false;
    ZOKImage image((unsigned)surface->w, (unsigned)surface->h, 24);
    if (!image.pixels) return false;

    // Rows of width * 3 bytes, exactly: nothing may land past the image's buffer whatever the game set.
    GLint align, rowLength, skipRows, skipPixels;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    // With the default alignment of 4, a row of 3 pixels would take 12 bytes instead of 9. The
    // game's own settings are put back after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadBuffer(GL_FRONT);
    glReadPixels(0, 0, (GLsizei)image.width, (GLsizei)image.height, GL_BGR, GL_UNSIGNED_BYTE, image.pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    // Some SDL builds draw into an off-screen buffer and refuse GL_FRONT although the pixels come back right;
    // a pending error would make the game's next GL check (a texture upload) fail.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {
    }
    // glReadPixels delivers the bottom row first.
    image.VFlip();

    // Creation fails with EEXIST when the file is there, which moves on to the next number: with
    // prefix "shot" and shot000.bmp present, shot001.bmp is tried. Another error ends the search.
    for (unsigned n = 0; n < SCREENSHOT_NUMBERS; n++) {
        char name[4096];
        if (snprintf(name, sizeof name, "%s%03u.bmp", prefix, n) >= (int)sizeof name) return false;
        ZOKFile file(name, ZOKResFile::WRITE | ZOKResFile::CREATE);
        if (file.GetState() != ZOKResFile::STATE_OK) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Written into the file just created: a failed save leaves no partial screenshot behind.
        FILE* fp = file.GetFILE();
        // Flushing first brings out buffered write errors, such as a full disk, before the result
        // is decided.
        const bool ok = image.Save(file, IMG_BMP) && fflush(fp) == 0 && !ferror(fp);
        file.Close();
        if (!ok) unlink(name);
        return ok;
    }
    return false;
}

// Needs the context Init made. One pointer may be null while the others are set, so check the
// result before calling through them.
bool Z3DScreen::EnableGLMultitex() {
    glActiveTextureARB = (PFNGLACTIVETEXTUREARBPROC)SDL_GL_GetProcAddress("glActiveTextureARB");
    glMultiTexCoord2fARB = (PFNGLMULTITEXCOORD2FARBPROC)SDL_GL_GetProcAddress("glMultiTexCoord2fARB");
    glClientActiveTextureARB = (PFNGLCLIENTACTIVETEXTUREARBPROC)SDL_GL_GetProcAddress("glClientActiveTextureARB");
    multitexMissing = !glActiveTextureARB || !glMultiTexCoord2fARB || !glClientActiveTextureARB;
    return multitexMissing;
}

bool Z3DScreen::EnableGLArrays() {
    glLockArraysEXT = (PFNGLLOCKARRAYSEXTPROC)SDL_GL_GetProcAddress("glLockArraysEXT");
    glUnlockArraysEXT = (PFNGLUNLOCKARRAYSEXTPROC)SDL_GL_GetProcAddress("glUnlockArraysEXT");
    arraysMissing = !glLockArraysEXT || !glUnlockArraysEXT;
    return arraysMissing;
}
