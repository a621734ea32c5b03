// PNG row filters undone. The prediction of every pixel depends on the pixel before it, so a row cannot be done
// many pixels at a time; 3 and 4-byte pixels are done one pixel per vector step, all channels at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZOKPngRows_int.h"

namespace ZOKPngRows {

namespace {

inline unsigned char Paeth(int a, int b, int c) {
    const int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
    return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void Up(unsigned char* out, const unsigned char* in, const unsigned char* prior, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128((__m128i*)(out + i), _mm_add_epi8(_mm_loadu_si128((const __m128i*)(in + i)),
                                                           _mm_loadu_si128((const __m128i*)(prior + i))));
#endif
    for (; i < n; i++)
        out[i] = (unsigned char)(in[i] + prior[i]);
}

bool Plain(unsigned type, unsigned char* out, const unsigned char* in, const unsigned char* prior, size_t n,
           unsigned bpp) {
    const size_t first = bpp < n ? bpp : n;
    switch (type) {
        case 0:
            memcpy(out, in, n);
            return true;
        case 1:
            memcpy(out, in, first);
            for (size_t i = first; i < n; i++)
                out[i] = (unsigned char)(in[i] + out[i - bpp]);
            return true;
        case 2:
            Up(out, in, prior, n);
            return true;
        case 3:
            for (size_t i = 0; i < first; i++)
                out[i] = (unsigned char)(in[i] + (prior[i] >> 1));
            for (size_t i = first; i < n; i++)
                out[i] = (unsigned char)(in[i] + ((out[i - bpp] + prior[i]) >> 1));
            return true;
        case 4:
            // With nothing to the left the prediction is the byte above.
            for (size_t i = 0; i < first; i++)
                out[i] = (unsigned char)(in[i] + prior[i]);
            for (size_t i = first; i < n; i++)
                out[i] = (unsigned char)(in[i] + Paeth(out[i - bpp], prior[i], prior[i - bpp]));
            return true;
        default:
            return false;
    }
}

#if defined(__SSE2__)
// One pixel of B bytes in the low lanes. Reading or writing 4 bytes for a 3-byte pixel touches one byte past it:
// that byte is the next pixel's (rewritten when its turn comes) or the buffer's slack.
inline __m128i Load(const unsigned char* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline void Store(unsigned char* p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    memcpy(p, &x, 4);
}

template <unsigned B>
void Sub(unsigned char* out, const unsigned char* in, size_t n) {
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += B) {
        a = _mm_add_epi8(Load(in + i), a);
        Store(out + i, a);
    }
}

template <unsigned B>
void Average(unsigned char* out, const unsigned char* in, const unsigned char* prior, size_t n) {
    // pavgb rounds up; the lowest bit of a ^ b takes it back down.
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += B) {
        const __m128i b = Load(prior + i);
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(Load(in + i), avg);
        Store(out + i, a);
    }
}

inline __m128i Abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

template <unsigned B>
void PaethRow(unsigned char* out, const unsigned char* in, const unsigned char* prior, size_t n) {
    // a left, b above, c above-left, in 16-bit lanes.
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < n; i += B) {
        const __m128i b = _mm_unpacklo_epi8(Load(prior + i), zero);
        const __m128i pa = Abs16(_mm_sub_epi16(b, c));
        const __m128i pb = Abs16(_mm_sub_epi16(a, c));
        const __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        const __m128i notB = _mm_cmpgt_epi16(pb, pc);  // c rather than b
        const __m128i bc = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
        const __m128i notA = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
        const __m128i pred = _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
        const __m128i x = _mm_add_epi8(Load(in + i), _mm_packus_epi16(pred, zero));
        Store(out + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
    }
}

template <unsigned B>
bool Vector(unsigned type, unsigned char* out, const unsigned char* in, const unsigned char* prior, size_t n) {
    switch (type) {
        case 1:
            Sub<B>(out, in, n);
            return true;
        case 3:
            Average<B>(out, in, prior, n);
            return true;
        case 4:
            PaethRow<B>(out, in, prior, n);
            return true;
        default:
            return Plain(type, out, in, prior, n, B);
    }
}
const bool HAVE_VECTOR = true;
#else
const bool HAVE_VECTOR = false;
#endif

bool vector = HAVE_VECTOR;

}  // namespace

bool Unfilter(unsigned type, unsigned char* out, const unsigned char* in, const unsigned char* prior, size_t n,
              unsigned pixelBytes) {
#if defined(__SSE2__)
    // Rows of whole 3 or 4-byte pixels only: 8-bit RGB and RGBA, 16-bit grey with alpha.
    if (vector && n % pixelBytes == 0) {
        if (pixelBytes == 4) return Vector<4>(type, out, in, prior, n);
        if (pixelBytes == 3) return Vector<3>(type, out, in, prior, n);
    }
#endif
    return Plain(type, out, in, prior, n, pixelBytes);
}

int SetUnfilterPath(int path) {
    vector = HAVE_VECTOR && path != 0;
    return vector ? 1 : 0;
}

}  // namespace ZOKPngRows
