// The video hardware and its full-screen modes.
#pragma once

#include <SDL.h>

#include "ZOKSDLMgr.h"

/** One listed video mode: its size and the depth it was listed for (8, 16, 24 or 32). */
struct VideoMode {
    unsigned int width;
    unsigned int height;
    unsigned int bpp;
};

/** qsort order of VideoMode records: widest first, then tallest, then deepest. */
int compare_modes(const void* a, const void* b);

/** Lists video modes; building it starts SDL's video subsystem. */
class ZOKVideoMode : public ZOKSDLMgr {
  public:
    ZOKVideoMode();

    /** SDL's description of the video hardware, owned by SDL. */
    const SDL_VideoInfo* VideoInfo() const;
    /**
     * The modes SDL lists for flags at depth bpp, in SDL's order, as a new array (delete[] by the caller).
     * \returns the number of records, 0 (modes null) for none, -1 when any size is possible (no list)
     */
    int GetModes(VideoMode** modes, unsigned int flags, unsigned int bpp) const;
    /**
     * The full-screen hardware modes at bpp as GetModes does; with bpp 0 those of 8, 16, 24 and 32 bits in one
     * array sorted by compare_modes (an array of zero records when there is none).
     * \returns the number of records, or -1 when any size is possible at some depth (no list)
     */
    int QueryModes(VideoMode** modes, unsigned int flags, unsigned int bpp) const;
};
