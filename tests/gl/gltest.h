// Helpers of the OpenGL tests: a real window with a GL context (the test fails where none can be made), an
// orthographic projection with y growing downwards, and reading texels and pixels back from GL.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#include "../testutil.h"
#include "Z3DScreen.h"

namespace gltest {

using Bytes = std::vector<unsigned char>;

/**
 * Keeps every library loaded so far (the GL driver among them) until the process ends: SDL unloads the driver at
 * shut-down, and the leak checker could then no longer tell the driver's own leaks, which it suppresses, from ours.
 */
inline void PinLoadedLibraries() {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void*) -> int {
            if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

/** Opens a w x h window (windowed, single-buffered) with pixel coordinates: (0, 0) is the top-left corner. */
inline Z3DScreen* Open(unsigned w, unsigned h) {
    // The dummy driver has no OpenGL; the tests run on a real (X) display.
    unsetenv("SDL_VIDEODRIVER");
    Z3DScreen* screen = Z3DScreen::Singleton();
    if (!screen->Init(w, h, 0, 32)) return nullptr;
    PinLoadedLibraries();
    glViewport(0, 0, (GLsizei)w, (GLsizei)h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return screen;
}

/** A test with a GL window of W x H pixels; the screen is deleted after each test. */
template <unsigned W = 128, unsigned H = 64>
class GLFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        screen = Open(W, H);
        ASSERT_NE(screen, nullptr) << "no OpenGL context: run under xvfb-run";
        ASSERT_NE(glGetString(GL_VERSION), nullptr);
    }
    void TearDown() override { delete Z3DScreen::Singleton(); }
    Z3DScreen* screen = nullptr;
};

/** Level 0 of texture id as bytes of format (GL_RGB, GL_RGBA, GL_LUMINANCE_ALPHA...), rows bottom-up as stored. */
inline Bytes Texels(GLuint id, GLenum format, unsigned channels) {
    glBindTexture(GL_TEXTURE_2D, id);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    Bytes out((size_t)w * h * channels);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

/** The rendered picture as RGB bytes, top row first, in window coordinates. */
inline Bytes Screen(unsigned w, unsigned h) {
    glFinish();
    Bytes rows((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    Bytes out(rows.size());
    for (unsigned y = 0; y < h; y++)
        std::copy(rows.begin() + (size_t)(h - 1 - y) * w * 3, rows.begin() + (size_t)(h - y) * w * 3,
                  out.begin() + (size_t)y * w * 3);
    return out;
}

/** Bounding box of the pixels whose red is above 127 in an RGB picture; all -1 when there is none. */
struct Box {
    int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
};
inline Box Lit(const Bytes& rgb, unsigned w, unsigned h, int fromX = 0, int toX = -1) {
    Box b;
    if (toX < 0) toX = (int)w - 1;
    for (unsigned y = 0; y < h; y++)
        for (int x = fromX; x <= toX; x++) {
            if (rgb[((size_t)y * w + x) * 3] <= 127) continue;
            if (b.x1 < 0 || x < b.x1) b.x1 = x;
            if (b.x2 < x) b.x2 = x;
            if (b.y1 < 0) b.y1 = (int)y;
            b.y2 = (int)y;
        }
    return b;
}

}  // namespace gltest
