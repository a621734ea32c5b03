// ZOKImage storage, palette attachment, clipping, pixel reads and codec dispatch.
// Drawing lives in ZOKImageDraw.cpp, blits and text in ZOKImageBlit.cpp.
#include "ZOKImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"

namespace {

// Clip edges are 16-bit: an image larger than this is clipped to its first 32767 columns or rows.
const unsigned int CLIP_MAX = 32767;

// Inclusive last column or row for a dimension: 640 gives 639, 40000 gives 32767. Zero is caught
// first because dim - 1 would wrap to a huge unsigned value and come out as 32767.
short ClipEdge(unsigned int dim) {
    return (short)(dim == 0 ? 0 : std::min(dim - 1, CLIP_MAX));
}

// Bytes of a width x height image at bpp, or false when a row or the whole array does not fit 32 bits.
bool ImageBytes(unsigned int width, unsigned int height, unsigned int bpp, uint32_t& pitch, uint32_t& total) {
    // Depths round up to whole bytes, so 15 bits take 2 bytes per pixel.
    uint64_t p = (uint64_t)((bpp + 7u) / 8u) * width;
    uint64_t t = p * height;
    // Both tests are needed. With p within 32 bits, p * height cannot wrap 64 bits, so t is exact;
    // with a larger p, t may have wrapped and p alone decides. 65536 x 65536 at 32 bits has a
    // pitch of 262144, which fits, but a total of 2^34, which does not.
    if (p > UINT32_MAX || t > UINT32_MAX) return false;
    pitch = (uint32_t)p;
    total = (uint32_t)t;
    return true;
}

// Puts the n bytes just read from file back in front of it. A disk stream takes them back into its buffer, since
// glibc answers every seek, even one inside the buffer, with a system call; what it refuses, and other streams,
// step back by a seek.
void StepBack(ZOKResFile& file, const unsigned char* bytes, unsigned int n) {
    ZOKFile* disk = dynamic_cast<ZOKFile*>(&file);
    FILE* fp = disk ? disk->GetFILE() : nullptr;
    unsigned int back = 0;
    // Bytes go back last one first, so that the next read returns bytes[0].
    if (fp)
        while (back < n && ungetc(bytes[n - 1 - back], fp) != EOF)
            back++;
    // Each byte pushed back has already moved the position by one, so the seek covers the
    // remainder: with n = 4 and one byte accepted, it steps back 3.
    if (back < n) file.Seek(-(int)(n - back), 1);
}

}  // namespace

// The other constructors delegate here, so any early return in them leaves null pointers and a
// zero pitch that the destructor and the other methods can handle.
ZOKImage::ZOKImage()
    : width(0),
      height(0),
      clipx1(0),
      clipx2(0),
      clipy1(0),
      clipy2(0),
      pixels(nullptr),
      palette(nullptr),
      pitch(0),
      bpp(0) {}

ZOKImage::ZOKImage(unsigned int w, unsigned int h, unsigned int depth) : ZOKImage() {
    bpp = (unsigned short)depth;
    if (w == 0 || h == 0) {  // empty, but the caller's dimensions are kept
        width = w;
        height = h;
        return;
    }
    uint32_t p, total;
    // A depth of 0 passes the size check with a total of 0 and is turned away here. Width and
    // height are set after the allocation, so a failure leaves them 0.
    if (!ImageBytes(w, h, depth, p, total) || total == 0) return;
    pixels = new (std::nothrow) unsigned char[total]();
    if (!pixels) return;
    width = w;
    height = h;
    pitch = p;
    StopClipping();
}

ZOKImage::ZOKImage(const ZOKImage* source) : ZOKImage() {
    if (!source) return;
    bpp = source->bpp;
    // A source without pixels may still carry dimensions, as the sizing constructor allows; they
    // are copied, while pitch and clip stay 0.
    if (!source->pixels) {
        width = source->width;
        height = source->height;
    } else if (source->width && source->height) {
        size_t total = (size_t)source->pitch * source->height;
        pixels = new (std::nothrow) unsigned char[total];
        if (pixels) {
            memcpy(pixels, source->pixels, total);
            width = source->width;
            height = source->height;
            pitch = source->pitch;
            clipx1 = source->clipx1;
            clipx2 = source->clipx2;
            clipy1 = source->clipy1;
            clipy2 = source->clipy2;
        }
    }
    // The palette is copied whatever became of the pixels, so a failed pixel allocation yields an
    // empty image that still has its depth and colours.
    if (source->palette) palette = new (std::nothrow) ZOKPal(source->palette);
}

ZOKImage::~ZOKImage() {
    delete[] pixels;
    delete palette;
}

void ZOKImage::SetPalette(ZOKPal* pal, unsigned int start, unsigned int count) {
    if (bpp != 8 || !pal) return;
    // The sum is taken in 64 bits so that a large start plus count cannot wrap to a small end.
    uint64_t end = (uint64_t)start + count;
    unsigned int want = (unsigned int)std::min<uint64_t>(end, ZOKPal::MAX_COLOURS);
    if (!palette) {
        palette = new (std::nothrow) ZOKPal(want);
        if (!palette) return;
    } else if (palette->count < end) {
        palette->Resize((unsigned int)std::min<uint64_t>(end, UINT32_MAX));  // notes a size above the limit
    }
    // The palette may have stopped short of end, so its actual count bounds the writes. Entries
    // that pal lacks are zeroed: start 16, count 32 and a pal of 40 colours copy 16 to 39 and
    // clear 40 to 47.
    uint64_t stop = std::min<uint64_t>(end, palette->count);
    for (uint64_t i = start; i < stop; i++) {
        if (i < pal->count)
            palette->colours[i] = pal->colours[i];
        else
            memset(&palette->colours[i], 0, sizeof(ZOKRGBA));
    }
}

void ZOKImage::ReplacePalette(ZOKPal* pal) {
    // At other depths ownership does not pass, and pal stays with the caller.
    if (bpp != 8) return;
    // Passing the palette already attached must not reach the delete, which would leave the field
    // pointing at freed memory.
    if (pal == palette) return;
    delete palette;
    palette = pal;
}

void ZOKImage::SetClipping(int x1, int y1, int x2, int y2) {
    // Corners are ordered before clamping, so the start tests below look at the smaller
    // coordinate. Negative values must be raised to 0 before the unsigned casts, which would
    // otherwise make them huge.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::max(x2, 0);
    y2 = std::max(y2, 0);
    if ((unsigned int)x1 >= width || (unsigned int)y1 >= height) return;
    if ((unsigned int)x1 > CLIP_MAX || (unsigned int)y1 > CLIP_MAX) return;
    clipx1 = (short)x1;
    clipy1 = (short)y1;
    clipx2 = std::min<int>(x2, ClipEdge(width));
    clipy2 = std::min<int>(y2, ClipEdge(height));
}

bool ZOKImage::IsClipping() const {
    if (width == 0 || height == 0) return true;  // the whole-image rectangle would end at -1
    // The comparison uses the same ClipEdge limits that StopClipping sets, so the two must change
    // together.
    return !(clipx1 == 0 && clipy1 == 0 && clipx2 == ClipEdge(width) && clipy2 == ClipEdge(height));
}

void ZOKImage::StopClipping() {
    clipx1 = 0;
    clipy1 = 0;
    clipx2 = ClipEdge(width);
    clipy2 = ClipEdge(height);
}

unsigned int ZOKImage::GetPixel(int x, int y) const {
    if (!IsDrawable() || x < 0 || y < 0 || (unsigned int)x >= width || (unsigned int)y >= height) return 0;
    const unsigned char* p = pixels + (size_t)y * pitch + (size_t)x * BytesPerPixel();
    switch (bpp) {
        case 8:
            return p[0];
        case 15:
        case 16:
            return p[0] | (unsigned int)p[1] << 8;
        case 24:
            // This is the reverse of the byte order FastPut writes at 24 bits: bytes 11 22 33 read
            // as 0x112233, while FastPut stores those bytes from 0x332211. The other depths read
            // low byte first, as FastPut writes them.
            return (unsigned int)p[0] << 16 | (unsigned int)p[1] << 8 | p[2];
        case 32:
            return p[0] | (unsigned int)p[1] << 8 | (unsigned int)p[2] << 16 | (unsigned int)p[3] << 24;
        default:
            return 0;
    }
}

bool ZOKImage::NewFormat(unsigned int w, unsigned int h, unsigned int depth) {
    if (!ValidDepth(depth)) return false;
    // An unchanged format returns early and keeps the existing pixels and clipping rectangle.
    if (w == width && h == height && depth == bpp) return true;
    // A zero dimension empties the image and resets the depth to 0 as well, whatever depth was
    // asked for. The palette stays attached.
    if (w == 0 || h == 0) {
        delete[] pixels;
        pixels = nullptr;
        width = height = pitch = 0;
        bpp = 0;
        StopClipping();
        return true;
    }
    uint32_t p, total;
    if (!ImageBytes(w, h, depth, p, total)) return false;
    // The new array is obtained before the old one is freed, so a failure leaves the image intact.
    unsigned char* fresh = new (std::nothrow) unsigned char[total]();
    if (!fresh) return false;
    delete[] pixels;
    pixels = fresh;
    width = w;
    height = h;
    pitch = p;
    bpp = (unsigned short)depth;
    StopClipping();
    return true;
}

void ZOKImage::VFlip() {
    if (!pixels || height < 2) return;
    unsigned char tmp[1024];  // rows are exchanged piecewise through a small buffer
    // Rows are swapped in pairs from the outside in, and the middle row of an odd height stays
    // put: with 5 rows, 0 swaps with 4 and 1 with 3.
    for (unsigned int i = 0; i < height / 2; i++) {
        unsigned char* a = pixels + (size_t)i * pitch;
        unsigned char* b = pixels + (size_t)(height - 1 - i) * pitch;
        for (size_t done = 0; done < pitch; done += sizeof(tmp)) {
            // The last piece may be shorter: a pitch of 2500 is exchanged as 1024, 1024 and 452
            // bytes.
            size_t n = std::min<size_t>(sizeof(tmp), pitch - done);
            memcpy(tmp, a + done, n);
            memcpy(a + done, b + done, n);
            memcpy(b + done, tmp, n);
        }
    }
}

bool ZOKImage::Resize(unsigned int w, unsigned int h) {
    if (w == 0 || h == 0) return false;
    uint32_t p, total;
    // The depth is kept, so an image of depth 0 has a total of 0 and cannot be resized.
    if (!ImageBytes(w, h, bpp, p, total) || total == 0) return false;
    unsigned char* fresh = new (std::nothrow) unsigned char[total]();
    if (!fresh) return false;
    if (pixels) {
        unsigned int rows = std::min(height, h);
        size_t bytes = std::min(pitch, p);
        // Source and destination rows have different pitches, so each row is copied separately, up
        // to the shorter of the two.
        for (unsigned int i = 0; i < rows; i++)
            memcpy(fresh + (size_t)i * p, pixels + (size_t)i * pitch, bytes);
        delete[] pixels;
    }
    pixels = fresh;
    width = w;
    height = h;
    pitch = p;
    // Any rectangle set earlier is dropped, since it may lie outside the new size.
    StopClipping();
    return true;
}

unsigned int ZOKImage::MemoryUsed() const {
    // The palette is not counted. An image that has dimensions but no pixels has a pitch of 0 and
    // counts as the bare object.
    return (unsigned int)sizeof(ZOKImage) + pitch * height;
}

void ZOKImage::Normalise() {
    uint32_t p = 0, total = 0;
    // The codecs receive pixels, size and depth but not pitch or clip, which are derived here. The
    // array must hold at least the total computed from those fields and come from new[], as it is
    // released with delete[].
    if (!pixels || width == 0 || height == 0 || !ImageBytes(width, height, bpp, p, total) || total == 0) {
        delete[] pixels;
        pixels = nullptr;
        width = height = pitch = 0;
    } else {
        pitch = p;
    }
    StopClipping();
}

bool ZOKImage::Load(ZOKResFile& file, int format) {
    if (file.GetState() != 1) return false;
    // Detection leaves the file at the header, so the chosen loader reads it from the start.
    if (format == IMG_AUTO) format = FindFormat(file);
    bool ok;
    switch (format) {
        case IMG_AUTO:  // undetected: the PCX loader rejects it
        case IMG_PCX:
            ok = Load_PCX(file, &pixels, width, height, &palette, bpp);
            break;
        case IMG_BMP:
            ok = Load_BMP(file, &pixels, width, height, &palette, bpp);
            break;
        case IMG_GIF:
            ok = Load_GIF(file, &pixels, width, height, &palette, bpp);
            break;
        case IMG_TGA:
            ok = Load_TGA(file, &pixels, width, height, &palette, bpp);
            break;
        case IMG_FONT:
            ok = Load_FONT(file, &pixels, width, height, &palette, bpp);
            break;
        case IMG_PNG:
            ok = Load_PNG(file, &pixels, width, height, &palette, bpp);
            break;
        case IMG_JPEG:
            ok = Load_JPEG(file, &pixels, width, height, &palette, bpp);
            break;
        default:
            // An unknown or save-only code returns before any loader or Normalise runs, leaving
            // the image as it was.
            return false;
    }
    // Whatever the loader left, pitch and clip must describe the array that is there now.
    Normalise();
    // A loader that reports success but leaves nothing usable still counts as a failure, because
    // Normalise has nulled pixels by then.
    return ok && pixels;
}

bool ZOKImage::Save(ZOKResFile& file, int format) {
    if (file.GetState() != 1) return false;
    switch (format) {
        case IMG_AUTO:
            return bpp <= 8 ? Save_PCX(file, *this) : Save_TGA_RLE(file, *this);
        case IMG_BMP:
            return Save_BMP(file, *this);
        case IMG_PCX:
            return Save_PCX(file, *this);
        case IMG_GIF:
            return Save_GIF(file, *this);
        case IMG_TGA:
            return Save_TGA(file, *this);
        case IMG_TGA_RLE:
            return Save_TGA_RLE(file, *this);
        case IMG_FONT:
            return Save_FONT(file, *this);
        case IMG_PNG:
            return Save_PNG(file, *this);
        case IMG_JPEG:
            return Save_JPEG(file, *this);
        default:
            return false;
    }
}

int ZOKImage::FindFormat(ZOKResFile& file) {
    unsigned char h[4];
    if (file.Read(h, 4) != 4) {
        ZOK::LOG("Can not read file header\n");
        return 0;
    }
    // Stepping back before the tests means that every format result leaves the file where it was.
    StepBack(file, h, 4);
    if (h[0] == 'B' && h[1] == 'M') return IMG_BMP;
    if (h[0] == 'G' && h[1] == 'I' && h[2] == 'F') return IMG_GIF;
    if (memcmp(h, "ZOKF", 4) == 0) return IMG_FONT;
    // These are the PCX marker 10, version 5 and run-length encoding 1; other PCX versions do not
    // match and fall through to TGA.
    if (h[0] == 10 && h[1] == 5 && h[2] == 1) return IMG_PCX;
    if (h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G') return IMG_PNG;
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return IMG_JPEG;
    // TGA has no signature at its start, so it is the fallback for any unrecognised data, and it
    // is left to the TGA loader to reject what is not an image.
    return IMG_TGA;
}

void ZOKImage::PrintInfo() const {
    ZOK::LOG("Image: %u x %u x %u bpp, pitch: %u", width, height, (unsigned int)bpp, pitch);
    if (palette) ZOK::LOG(", palette: %u colors", palette->count);
    ZOK::LOG("\n");
}
