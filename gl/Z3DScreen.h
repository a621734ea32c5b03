// The OpenGL window: video mode, titles, front-buffer screenshots and two optional extensions.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "ZOKSDLMgr.h"

struct SDL_Surface;

/**
 * The game's OpenGL window through SDL (a singleton; the game deletes it). Drawing, the viewport, the projection
 * and buffer swaps are the game's own business.
 */
class Z3DScreen : public ZOKSDLMgr {
  public:
    /** Mode values: after construction, a windowed or full-screen Init, and a failed Init. */
    static constexpr int MODE_NEW = 1;
    static constexpr int MODE_WINDOW = 11;
    static constexpr int MODE_FULLSCREEN = 12;
    static constexpr int MODE_FAILED = 0;

    /** The screen, created on the first call. */
    static Z3DScreen* Singleton();
    ~Z3DScreen() override;

    /**
     * Opens the OpenGL window. flags are SDL video-mode flags (SDL_FULLSCREEN, SDL_DOUBLEBUF, SDL_RESIZABLE...);
     * a full-screen window hides the cursor, grabs the input and centres the mouse. Logs "Video3D error" on failure.
     */
    bool Init(unsigned width, unsigned height, unsigned flags, unsigned bpp);
    /** Re-creates a resizable window at a new size. \returns false without a resizable window or on failure. */
    bool Resize(unsigned width, unsigned height);
    /** Window and icon titles; a null icon title takes the window title. */
    void SetNames(const char* title, const char* icon);
    /** Saves the front buffer as the first free prefixNNN.bmp (000 to 998). */
    bool BMPScreenshot(const char* prefix);
    /** Looks up the ARB multitexture entry points. \returns true when at least one is missing. */
    bool EnableGLMultitex();
    /** Looks up the EXT compiled-vertex-array entry points. \returns true when at least one is missing. */
    bool EnableGLArrays();

    /** Red, green and blue sizes requested for a colour depth. */
    static void ChannelSizes(unsigned bpp, int& red, int& green, int& blue);

    SDL_Surface* GetSurface() const { return surface; }
    int GetMode() const { return mode; }
    bool MultitexMissing() const { return multitexMissing; }
    bool ArraysMissing() const { return arraysMissing; }

    // Extension entry points, null until looked up (Init clears them).
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr;
    PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB = nullptr;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB = nullptr;
    PFNGLLOCKARRAYSEXTPROC glLockArraysEXT = nullptr;
    PFNGLUNLOCKARRAYSEXTPROC glUnlockArraysEXT = nullptr;

  private:
    Z3DScreen();

    static Z3DScreen* m_instance;

    SDL_Surface* surface = nullptr;
    unsigned videoFlags = 0;  ///< the flags the current mode was set with
    int mode = MODE_NEW;
    bool multitexMissing = false;
    bool arraysMissing = false;
};
