// Every palette loader over the same arbitrary bytes, then a save in every format.
#include <cstdint>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size == 0 || size > (1u << 20)) return 0;
    // The loop runs one past PAL_BGR so that an unknown format number is tried too. Each pass
    // opens its own file and starts at the first byte.
    for (int format = PAL_AUTO; format <= PAL_BGR + 1; format++) {
        ZOKMemFile in((unsigned)size, 1, const_cast<uint8_t*>(data), false, nullptr);
        ZOKPal pal(3);
        if (!pal.Load(in, format)) continue;
        // Checked before the loop below indexes colours with count.
        if (pal.count > ZOKPal::MAX_COLOURS || (pal.count && !pal.colours)) __builtin_trap();
        unsigned sum = 0;
        for (unsigned i = 0; i < pal.count; i++)
            sum += pal.colours[i].r + pal.colours[i].a;
        for (int out = PAL_NATIVE; out <= PAL_BGR; out++) {
            // Room grows with the palette, for example 8 + 5120 + 64 = 5192 bytes for 256 colours,
            // since a failed save traps.
            ZOKMemFile file(8 + 20 * pal.count + 64, 3, nullptr, false, nullptr);
            if (!pal.Save(file, out)) __builtin_trap();
        }
        (void)sum;
    }
    return 0;
}
