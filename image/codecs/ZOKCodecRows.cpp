// Row passes the uncompressed decoders share: bottom-up rows put in order in place, alpha turned on the way.
#include <cstring>

#include "ZOKCodecIO_int.h"

namespace ZOKCodecIO {

namespace {

typedef unsigned char Vec16 __attribute__((vector_size(16)));
const Vec16 ALPHA = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
// Exchanges n bytes of a and b, 16 at a time, turning alpha bytes with Invert (n a multiple of 4 then). A vector
// loop: the compiler expands small library copies into string moves, which are slow on short rows.
template <bool Invert>
void Exchange(unsigned char* a, unsigned char* b, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        Vec16 x0, x1, y0, y1;
        memcpy(&x0, a + i, 16);
        memcpy(&x1, a + i + 16, 16);
        memcpy(&y0, b + i, 16);
        memcpy(&y1, b + i + 16, 16);
        if (Invert) x0 ^= ALPHA, x1 ^= ALPHA, y0 ^= ALPHA, y1 ^= ALPHA;
        memcpy(a + i, &y0, 16);
        memcpy(a + i + 16, &y1, 16);
        memcpy(b + i, &x0, 16);
        memcpy(b + i + 16, &x1, 16);
    }
    for (; i < n; i++) {
        const unsigned char flip = Invert && i % 4 == 3 ? 0xFF : 0;
        const unsigned char t = a[i];
        a[i] = b[i] ^ flip;
        b[i] = t ^ flip;
    }
}

}  // namespace

void InvertAlpha(unsigned char* p, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Vec16 v;
        memcpy(&v, p + 4 * i, 16);
        v ^= ALPHA;
        memcpy(p + 4 * i, &v, 16);
    }
    for (; i < count; i++)
        p[4 * i + 3] = (unsigned char)~p[4 * i + 3];
}

void ReverseRows(unsigned char* data, size_t rowBytes, unsigned rows, bool invertAlpha) {
    for (unsigned i = 0; i < rows / 2; i++) {
        unsigned char* a = data + (size_t)i * rowBytes;
        unsigned char* b = data + (size_t)(rows - 1 - i) * rowBytes;
        if (invertAlpha)
            Exchange<true>(a, b, rowBytes);
        else
            Exchange<false>(a, b, rowBytes);
    }
    if (invertAlpha && rows % 2) InvertAlpha(data + (size_t)(rows / 2) * rowBytes, rowBytes / 4);
}

}  // namespace ZOKCodecIO
