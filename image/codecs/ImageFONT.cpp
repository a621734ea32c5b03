// The glyph sheet of a "ZOKF" version 2 font file as an image. Little-endian:
//   0 "ZOKF"  4 version (2)  5 description offset  9 glyph table offset  13 sheet offset
//   sheet block: width u32, height u32, bpp u8, then the rows top first:
//     1 and 2 bpp packed with the leftmost pixel in the most significant bits, 8 bpp one byte per pixel,
//     24 and 32 bpp raw pixels.
// 1, 2 and 8-bit sheets become 8-bit images with a grey palette; 24 and 32-bit sheets keep their depth.
#include <climits>
#include <cstring>
#include <new>

#include "ZOKCodecs.h"
#include "ZOKFont.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"

namespace {

void SetPaletteEntries(ZOKPal** palette, const unsigned char* rgba, unsigned int n) {
    if (!*palette) *palette = new (std::nothrow) ZOKPal(n);
    if (!*palette) return;
    (*palette)->Resize(n);
    (*palette)->SetFromRGBA(rgba, n, 0);
}

}  // namespace

bool Load_FONT(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
               unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != 1) return false;
    unsigned char sig[4];
    if (file.Read(sig, 4) != 4 || memcmp(sig, "ZOKF", 4) != 0) return false;
    unsigned int version = file.Read8();
    if (file.GetState() != 1) return false;
    if (version != 2) {
        ZOK::LOG("Font: unknown format version %d\n", (int)version);
        return false;
    }
    file.Read32();
    file.Read32();
    unsigned int sheetOffset = file.Read32();
    if (file.GetState() != 1 || sheetOffset > (unsigned int)INT_MAX || !file.Seek((int)sheetOffset, 0)) return false;
    unsigned int w = file.Read32();
    unsigned int h = file.Read32();
    unsigned int sheetBpp = file.Read8();
    if (file.GetState() != 1 || w == 0 || h == 0) return false;

    unsigned int depth, bytes;
    unsigned long long stored;
    switch (sheetBpp) {
        case 1:
            depth = 8, bytes = 1, stored = ((unsigned long long)w + 7) / 8 * h;
            break;
        case 2:
            depth = 8, bytes = 1, stored = ((unsigned long long)w + 3) / 4 * h;
            break;
        case 8:
            depth = 8, bytes = 1, stored = (unsigned long long)w * h;
            break;
        case 24:
            depth = 24, bytes = 3, stored = 3ull * w * h;
            break;
        case 32:
            depth = 32, bytes = 4, stored = 4ull * w * h;
            break;
        default:
            return false;
    }
    unsigned long long size = (unsigned long long)w * h * bytes;
    unsigned long long left = 0;
    if (size > ZOKFont::MAX_SHEET_BYTES || !ZOKFont::BytesLeft(file, left) || stored > left) return false;

    unsigned char* sheet = new (std::nothrow) unsigned char[size];
    if (!sheet) return false;
    bool ok = sheetBpp > 8 ? file.Read(sheet, (unsigned int)size) == size
                           : ZOKFont::ReadSheetRows(file, sheet, w, h, sheetBpp);
    if (!ok) {
        delete[] sheet;
        return false;
    }

    if (sheetBpp == 1) {
        static const unsigned char MONO[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        SetPaletteEntries(palette, MONO, 2);
    } else if (sheetBpp == 2) {
        static const unsigned char GREYS[16] = {0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0};
        SetPaletteEntries(palette, GREYS, 4);
    } else if (sheetBpp == 8) {
        if (!*palette) *palette = new (std::nothrow) ZOKPal(256);
        if (*palette) {
            (*palette)->Resize(256);
            (*palette)->GenerateGreyScale(256);
        }
    }
    if (sheetBpp <= 8 && !*palette) {
        delete[] sheet;
        return false;
    }

    delete[] * pixels;
    *pixels = sheet;
    width = w;
    height = h;
    bpp = (unsigned short)depth;
    return true;
}

bool Save_FONT(ZOKResFile&, ZOKImage&) {
    return false;
}
