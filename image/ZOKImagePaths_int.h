// The pixel kernels of the library, shared by images and the software screen, and the test hooks that choose
// which of their processor-specific inner loops run.
#pragma once

#include <cstddef>

class ZOKImage;

// The kernels are the library's own: hidden, so that its callers reach them directly rather than through the
// dynamic linker's tables.
#define ZOK_KERNEL __attribute__((visibility("hidden")))

namespace ZOK {

/**
 * Rows of pixels a kernel draws on or reads from: an image's buffer or a locked SDL surface. The drawable area
 * (x1..x2, y1..y2, inclusive) is the clip already cut to the bounds; ok is false when nothing can be drawn, and
 * readable is false when the pixels cannot even be read as a source.
 */
struct Canvas {
    bool ok;
    bool readable;
    long long x1, x2, y1, y2;
    long long width, height;
    unsigned char* pixels;
    size_t pitch;
    unsigned bpb;  // bytes per pixel, 1 to 4
    unsigned bpp;  // depth, compared between source and destination
};

/** The canvas of an image: its clipping rectangle cut to its bounds. */
ZOK_KERNEL Canvas ImageCanvas(const ZOKImage& image);

/** Pixels (x .. x + length - 1, y) in the area, stored (mode 0) or XORed as FastPut/FastXor do. */
ZOK_KERNEL void CanvasHLine(const Canvas& c, long long x, long long y, unsigned long long length, unsigned colour,
                            int mode);
/** A filled w x h rectangle at (x, y), cut to the area. */
ZOK_KERNEL void CanvasRectangle(const Canvas& c, long long x, long long y, long long w, long long h, unsigned colour,
                                int mode);
/** Pixels (x, y .. y + length - 1) in the area. */
ZOK_KERNEL void CanvasVLine(const Canvas& c, long long x, long long y, unsigned long long length, unsigned colour,
                            int mode);
/**
 * Copies a w x h block of src at (sx, sy) to (x, y) of dst: the block is cut to dst's area and src's bounds, and
 * nothing is copied between different depths. src must not overlap dst (CanvasMove does that).
 */
ZOK_KERNEL void CanvasCopy(const Canvas& dst, const Canvas& src, long long x, long long y, long long sx, long long sy,
                           long long w, long long h);
/** As CanvasCopy, leaving destination pixels where the source pixel equals key (24 bits: byte 0 lowest). */
ZOK_KERNEL void CanvasKeyCopy(const Canvas& dst, const Canvas& src, long long x, long long y, unsigned key,
                              long long sx, long long sy, long long w, long long h);
/** Moves a block within one canvas; source and destination may overlap. */
ZOK_KERNEL void CanvasMove(const Canvas& c, long long sx, long long sy, long long w, long long h, long long dx,
                           long long dy);

/** Limits keyed blits to path (0 plain, 1 SSE2, 2 AVX-512) or below; negative restores the best. \returns it. */
int SetBlitPath(int path);
/** 24-bit fills with AVX2 stores (1, where the processor has them) or plain ones (0); negative: best. */
int SetFillPath(int path);
}  // namespace ZOK
