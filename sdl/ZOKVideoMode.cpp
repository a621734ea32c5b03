/*
 * Turns SDL's pointer list of video modes into plain arrays of records that the caller owns.
 * QueryModes adds the full-screen hardware flags, then either hands one depth to GetModes or calls
 * it for four depths and merges the lists into one sorted array. A count of -1 comes from SDL's
 * any-size answer and passes up without an array.
 */
#include "ZOKVideoMode.h"

#include <cstdlib>
#include <cstring>
#include <new>

int compare_modes(const void* a, const void* b) {
    const VideoMode* m = static_cast<const VideoMode*>(a);
    const VideoMode* n = static_cast<const VideoMode*>(b);
    // The sign decides the order: 800 against 640 gives 640 - 800 = -160, so the wider mode comes
    // first.
    if (m->width != n->width) return (int)(n->width - m->width);
    if (m->height != n->height) return (int)(n->height - m->height);
    return (int)(n->bpp - m->bpp);
}

ZOKVideoMode::ZOKVideoMode() : ZOKSDLMgr(SDL_INIT_VIDEO) {}

const SDL_VideoInfo* ZOKVideoMode::VideoInfo() const {
    return SDL_GetVideoInfo();
}

int ZOKVideoMode::GetModes(VideoMode** modes, unsigned int flags, unsigned int bpp) const {
    if (!modes) return 0;
    *modes = nullptr;
    SDL_PixelFormat format;
    memset(&format, 0, sizeof format);
    format.BitsPerPixel = (Uint8)bpp;
    SDL_Rect** rects = SDL_ListModes(&format, flags);
    if (!rects) return 0;
    // SDL's marker for any size is not a real list, so it must be caught before the loop below
    // reads through it.
    if (rects == (SDL_Rect**)-1) return -1;
    int n = 0;
    while (rects[n])
        n++;
    if (n == 0) return 0;
    VideoMode* list = new (std::nothrow) VideoMode[n];
    if (!list) return 0;
    for (int i = 0; i < n; i++)
        list[i] = {rects[i]->w, rects[i]->h, bpp};
    *modes = list;
    return n;
}

int ZOKVideoMode::QueryModes(VideoMode** modes, unsigned int flags, unsigned int bpp) const {
    if (!modes) return 0;
    flags |= SDL_FULLSCREEN | SDL_HWSURFACE;
    if (bpp != 0) return GetModes(modes, flags, bpp);
    *modes = nullptr;
    static const unsigned DEPTHS[4] = {8, 16, 24, 32};
    VideoMode* part[4] = {};
    int count[4] = {}, total = 0;
    bool any = false;
    for (int i = 0; i < 4; i++) {
        count[i] = GetModes(&part[i], flags, DEPTHS[i]);
        if (count[i] < 0)
            any = true;
        else
            total += count[i];
    }
    VideoMode* all = any ? nullptr : new (std::nothrow) VideoMode[total];
    // An array of zero records still has a non-null address, so all is null only after an any-size
    // answer or a failed allocation.
    if (all) {
        int at = 0;
        for (int i = 0; i < 4; i++) {
            if (count[i] > 0) memcpy(all + at, part[i], (size_t)count[i] * sizeof(VideoMode));
            at += count[i] > 0 ? count[i] : 0;
        }
        qsort(all, (size_t)total, sizeof(VideoMode), compare_modes);
    }
    for (int i = 0; i < 4; i++)
        delete[] part[i];
    if (any) return -1;
    if (!all) return 0;
    *modes = all;
    return total;
}
