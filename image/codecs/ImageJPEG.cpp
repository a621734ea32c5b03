// JPEG (JFIF/Exif) reader, through libjpeg-turbo. Markers FF xx, segments u16 big-endian length (itself included):
//   FF D8 start of image; FF C0 baseline / C1 extended / C2 progressive frame: u8 precision, u16 height, u16 width,
//   u8 components (1 grey, 3 YCbCr, 4 CMYK or YCCK), then per component id and sampling factors; FF C4 Huffman and
//   FF DB quantisation tables; FF DA scan header followed by entropy-coded data; FF D9 end of image.
//   Inside entropy-coded data FF is followed by 00 (a stuffed byte), D0-D7 (restart) or the next marker.
// In memory: colour images are 24-bit b, g, r; grey ones 8-bit with a grey ramp. CMYK and YCCK are refused.
// The decoder is given the bytes up to the end-of-image marker; a file it warns about (truncated or corrupt data) is
// refused.
// After a load the stream stands just past the end-of-image marker.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <turbojpeg.h>

#include "ZOKCodecIO_int.h"
#include "ZOKCodecs.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"

using ZOKCodecIO::Buffer;
using ZOKCodecIO::Fail;
using ZOKCodecIO::Input;

namespace {

struct Handle {
    tjhandle h = tjInitDecompress();
    Handle() = default;
    ~Handle() {
        if (h) tjDestroy(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

bool Error(tjhandle h) {
    const char* why = tjGetErrorStr2(h);
    ZOK::LOG("JPEG: %s\n", why ? why : "decoding failed");
    return false;
}

// Looks for the end-of-image marker from offset at, passing over the segments by their lengths and over the
// entropy-coded data from one FF byte to the next. \returns 1 with end just past the marker; 0 when the bytes run
// out first, with at where to go on once more have come; -1 for a segment length that cannot be (the end unknown)
int FindEnd(const unsigned char* p, uint64_t size, uint64_t& at, uint64_t& end) {
    uint64_t i = at;
    while (i + 2 <= size) {
        if (p[i] != 0xFF) {
            // Entropy-coded data, up to its next FF.
            const void* ff = memchr(p + i, 0xFF, (size_t)(size - i));
            if (!ff) {
                i = size;
                break;
            }
            i = (uint64_t)(static_cast<const unsigned char*>(ff) - p);
            continue;
        }
        const unsigned char m = p[i + 1];
        if (m == 0xD9) {
            end = i + 2;
            return 1;
        }
        if (m == 0xFF) {
            i++;  // fill byte before a marker
        } else if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;  // stuffed byte, TEM, restart: no length
        } else {
            if (i + 4 > size) break;
            const unsigned len = (unsigned)p[i + 2] << 8 | p[i + 3];
            if (len < 2) return -1;
            if (len > size - i - 2) break;
            i += 2 + len;
        }
    }
    at = i;
    return 0;
}

bool Decode(const unsigned char* jpeg, uint64_t size, unsigned char** pixels, unsigned int& width, unsigned int& height,
            ZOKPal** palette, unsigned short& bpp) {
    Handle tj;
    if (!tj.h) return Error(nullptr);
    int w = 0, h = 0, subsamp = 0, space = 0;
    if (tjDecompressHeader3(tj.h, jpeg, (unsigned long)size, &w, &h, &subsamp, &space) != 0) return Error(tj.h);
    if (space == TJCS_CMYK || space == TJCS_YCCK) return Fail("JPEG: CMYK images are not supported\n");
    if (w <= 0 || h <= 0) return Fail("JPEG: bad image size\n");
    const bool grey = space == TJCS_GRAY;
    const unsigned bytes = grey ? 1 : 3;
    const uint64_t total = (uint64_t)w * (uint64_t)h * bytes;
    if (total > ZOKCodecIO::MAX_IMAGE_BYTES) {
        ZOK::LOG("JPEG: image too large (%d x %d)\n", w, h);
        return false;
    }
    if (grey) {
        if (!*palette) *palette = new (std::nothrow) ZOKPal(256);
        if (*palette) {
            (*palette)->Resize(256);  // also down from a larger palette of an earlier image
            (*palette)->GenerateGreyScale(256);
        }
        if (!*palette || (*palette)->count != 256) return Fail("JPEG: not enough memory\n");
    }
    delete[] * pixels;
    *pixels = new (std::nothrow) unsigned char[total];
    if (!*pixels) return Fail("JPEG: not enough memory\n");
    width = (unsigned)w;
    height = (unsigned)h;
    bpp = grey ? 8 : 24;
    // Warnings (data cut short, bytes out of place) stop the decoder: such a file is reported, not half shown.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(tj.h, jpeg, (unsigned long)size, *pixels, w, 0, h, grey ? TJPF_GRAY : TJPF_BGR, flags) != 0)
        return Error(tj.h);
    return true;
}

}  // namespace

bool Load_JPEG(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
               unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != ZOKResFile::STATE_OK) return false;
    Input in(file);
    if (!in.Available()) return Fail("JPEG: no data\n");
    // Read until the end-of-image marker, in pieces that double, so that data after the image (another file, an
    // archive's next bytes) is neither read nor counted against the size limit. The compressed data is never larger
    // than the decoded pixels may be.
    Buffer data;
    uint64_t at = 2, end = 0;  // past the start of image
    int found = 0;             // -1: past a broken segment the end cannot be found; the decoder is given all there is
    for (size_t piece = 1u << 20; found <= 0 && in.Available(); piece *= 2) {
        if (data.size >= ZOKCodecIO::MAX_IMAGE_BYTES) return Fail("JPEG: file too large\n");
        const size_t n = (size_t)std::min<uint64_t>({in.Available(), piece, ZOKCodecIO::MAX_IMAGE_BYTES - data.size});
        if (!data.Reserve(n)) return Fail("JPEG: not enough memory\n");
        if (!data.Take(in, n)) return Fail("JPEG: can not read the file\n");
        if (found == 0) found = FindEnd(data.data, data.size, at, end);
    }
    const uint64_t size = found > 0 ? end : data.size;
    const bool ok = Decode(data.data, size, pixels, width, height, palette, bpp);
    in.Finish();
    // What was read past the image is given back to the stream.
    if (found > 0 && data.size > end) file.Seek(-(int)(data.size - end), 1);
    return ok;
}

bool Save_JPEG(ZOKResFile&, ZOKImage&) {
    return false;
}
