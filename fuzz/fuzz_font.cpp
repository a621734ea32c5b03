// Font files: ZOKFont::Load and LoadV1, the sheet as an image (Load_FONT), and drawing text with whatever
// loaded, so that glyph records pointing anywhere in (or outside) the sheet are exercised.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "ZOKCodecs.h"
#include "ZOKFont.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

namespace {

// Draws at 8 and 24 bits per pixel, then measures a text. Load and LoadV1 both hand their result
// here, so glyph records are followed only for a font that its loader accepted.
void DrawWith(ZOKFont& font) {
    // Tab and space sit beside ordinary letters, and the last three bytes are unusual codes; \xFF
    // is -1 where char is signed, so a glyph lookup has to cope with it.
    static const char TEXT[] = "The quick brown fox\t0123456789 \x01\x7F\xFF";
    for (unsigned bpp : {8u, 24u}) {
        ZOKImage im(64, 32, bpp);
        im.DrawText(-3, 5, TEXT, 0x123456, &font, ALIGN_TOP, -1);
        FontParams p = {&font, ALIGN_BASELINE, {1, 2, 3, 4}};
        im.DrawTextEx(10, 20, TEXT, p, 30);
    }
    unsigned w = 0, h = 0;
    font.TextSize("Ag\tq ", w, h, 0xFFFFFFFFu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOK::SetLogLevel(0);
    if (size == 0 || size > (1u << 20)) return 0;
    // A heap block of exactly size bytes lets a memory checker notice a read past the input.
    unsigned char* copy = new (std::nothrow) unsigned char[size];
    if (!copy) return 0;
    memcpy(copy, data, size);
    {
        ZOKMemFile file((unsigned)size, 1, copy, false, "fuzz");
        ZOKFont font(nullptr);
        if (font.Load(file, 0)) {
            DrawWith(font);
            unsigned char out[4096];
            ZOKMemFile saved(sizeof(out), 3, out, false, "out");
            // The result is ignored because a font may not fit in the 4096 bytes.
            font.Save(saved, 0);
        }
        // Load has moved the position, so each later loader needs a rewind to see the same bytes.
        file.SeekStart();
        ZOKFont v1(nullptr);
        if (v1.LoadV1(file, 0)) DrawWith(v1);

        file.SeekStart();
        ZOKImage image;
        if (image.Load(file, IMG_FONT)) {
            ZOKImage dst(40, 40, image.bpp);
            dst.CopyImage(-5, -5, &image, 0, 0, image.width, image.height);
            dst.TCopyImage(3, 3, 0, &image, 1, 1, image.width, image.height);
        }
    }
    delete[] copy;
    return 0;
}
