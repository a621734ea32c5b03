// GL font files: Z3DFont::Load, then the metrics and the drawing calls that need no GL context (without a texture
// they draw nothing), over whatever loaded.
#include <cstdint>
#include <cstring>
#include <new>

#include "Z3DFont.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOK::SetLogLevel(0);
    if (size == 0 || size > (1u << 20)) return 0;
    unsigned char* copy = new (std::nothrow) unsigned char[size];
    if (!copy) return 0;
    memcpy(copy, data, size);
    {
        ZOKMemFile file((unsigned)size, 1, copy, false, "fuzz");
        Z3DFont font;
        if (font.Load(file, 0)) {
            static const char TEXT[] = "The quick brown fox\t0123456789 \x01\x7F\xFF";
            unsigned w = 0, h = 0;
            font.TextSize(TEXT, w, h, 0xFFFFFFFFu);
            font.TextSize(TEXT, w, h, 7);
            unsigned sum = font.TextWidth(TEXT) + font.MemoryUsed();
            for (unsigned c = 0; c < 256; c++)
                sum += font.CharWidth((unsigned char)c) + font.CharHeight((unsigned char)c);
            volatile unsigned sink = sum;
            (void)sink;
            font.PrintInfo(true);
            font.DrawString(0, 0, TEXT, 0xFFFFFFFFu, 1.0f, ALIGN_TOP);
            font.DrawClipString(0, 0, 0, 100, TEXT, 0xFFFFFFFFu, 2.0f, ALIGN_BOTTOM);
        }
        // A second load into the same font replaces what the first left.
        file.SeekStart();
        font.Load(file, 0);
    }
    delete[] copy;
    return 0;
}
