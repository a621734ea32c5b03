// Row passes the uncompressed decoders share: bottom-up rows put in order in place, alpha turned on the way; 32
// bytes at a time where the processor has AVX2 (chosen at load time; SetReversePath lets the tests run both).
#include <cstring>

#include "ZOKCodecIO_int.h"

namespace ZOKCodecIO {

namespace {

typedef unsigned char Vec16 __attribute__((vector_size(16)));
typedef unsigned char Vec32 __attribute__((vector_size(32)));
const Vec16 ALPHA = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};

// Exchanges n bytes of a and b, two vectors of V at a time, turning alpha bytes with Invert (n a multiple of 4
// then). A vector loop: the compiler expands small library copies into string moves, which are slow on short rows.
template <typename V, bool Invert>
inline void ExchangeWith(unsigned char* a, unsigned char* b, size_t n) {
    V alpha;
    for (size_t i = 0; i < sizeof(V); i++)
        alpha[i] = i % 4 == 3 ? 0xFF : 0;
    const size_t step = 2 * sizeof(V);
    size_t i = 0;
    for (; i + step <= n; i += step) {
        V x0, x1, y0, y1;
        memcpy(&x0, a + i, sizeof(V));
        memcpy(&x1, a + i + sizeof(V), sizeof(V));
        memcpy(&y0, b + i, sizeof(V));
        memcpy(&y1, b + i + sizeof(V), sizeof(V));
        if (Invert) x0 ^= alpha, x1 ^= alpha, y0 ^= alpha, y1 ^= alpha;
        memcpy(a + i, &y0, sizeof(V));
        memcpy(a + i + sizeof(V), &y1, sizeof(V));
        memcpy(b + i, &x0, sizeof(V));
        memcpy(b + i + sizeof(V), &x1, sizeof(V));
    }
    for (; i < n; i++) {
        const unsigned char flip = Invert && i % 4 == 3 ? 0xFF : 0;
        const unsigned char t = a[i];
        a[i] = b[i] ^ flip;
        b[i] = t ^ flip;
    }
}

// Row pairs from the outside in, rows rows in all; the middle row of an odd count stays.
template <typename V, bool Invert>
inline void ReversePairs(unsigned char* data, size_t rowBytes, unsigned rows) {
    for (unsigned i = 0; i < rows / 2; i++)
        ExchangeWith<V, Invert>(data + (size_t)i * rowBytes, data + (size_t)(rows - 1 - i) * rowBytes, rowBytes);
}

void ReversePlain(unsigned char* data, size_t rowBytes, unsigned rows, bool invertAlpha) {
    if (invertAlpha)
        ReversePairs<Vec16, true>(data, rowBytes, rows);
    else
        ReversePairs<Vec16, false>(data, rowBytes, rows);
}

#if defined(__x86_64__)
// The pass runs at the cache's speed: 32-byte moves take a quarter less time than 16-byte ones on large images.
__attribute__((target("avx2"))) void ReverseWide(unsigned char* data, size_t rowBytes, unsigned rows,
                                                 bool invertAlpha) {
    if (invertAlpha)
        ReversePairs<Vec32, true>(data, rowBytes, rows);
    else
        ReversePairs<Vec32, false>(data, rowBytes, rows);
}

bool HaveWide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool HAVE_WIDE = HaveWide();
bool wide = HAVE_WIDE;
#else
const bool HAVE_WIDE = false;
bool wide = false;
#endif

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
#if defined(__x86_64__)
    if (wide) {
        ReverseWide(data, rowBytes, rows, invertAlpha);
    } else
#endif
        ReversePlain(data, rowBytes, rows, invertAlpha);
    if (invertAlpha && rows % 2) InvertAlpha(data + (size_t)(rows / 2) * rowBytes, rowBytes / 4);
}

int SetReversePath(int path) {
    wide = HAVE_WIDE && path != 0;
    return wide ? 1 : 0;
}

}  // namespace ZOKCodecIO
