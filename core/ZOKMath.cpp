/*
 * Implements the rectangle, colour, angle and random helpers behind the small value types.
 * Rectangle results are worked out in int and narrowed to 16 bits only when the new ZOKRect is
 * built. The random functions share the state of rand(), so one seed fixes the sequence across all
 * of them. WebString formats through ZOKParse into a static buffer.
 */
#include "ZOKMath.h"

#include "ZOKParse.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <ostream>

static_assert(sizeof(ZOKRGBA) == 4, "colours are handed around as four bytes");
// The random functions divide by 2^31, so a larger rand() result would give fractions of 1 or
// more.
static_assert(RAND_MAX <= 2147483647, "random scaling assumes rand() stays below 2^31");

const ZOKVec3 Vec3Null(0.0f, 0.0f, 0.0f);
const ZOKVec3 Vec3XAxis(1.0f, 0.0f, 0.0f);
const ZOKVec3 Vec3YAxis(0.0f, 1.0f, 0.0f);
const ZOKVec3 Vec3ZAxis(0.0f, 0.0f, 1.0f);

// ---------------------------------------------------------------------------------------------------------------
// Rectangles: edges are computed in int so that x + w of two 16-bit values cannot overflow.

static inline int MinI(int a, int b) {
    return a < b ? a : b;
}
static inline int MaxI(int a, int b) {
    return a > b ? a : b;
}

// Takes the larger of the two starts and the smaller of the two ends on each axis. x 0 w 10 with x
// 5 w 10 gives x 5 w 5; against x 20 w 5 the width is 10 - 20 = -10, stored as 0.
ZOKRect ZOKRect::Intersection(const ZOKRect& o) const {
    const int nx = MaxI(x, o.x);
    const int ny = MaxI(y, o.y);
    const int nw = MinI(x + w, o.x + o.w) - nx;
    const int nh = MinI(y + h, o.y + o.h) - ny;
    return ZOKRect(nx, ny, nw < 0 ? 0 : nw, nh < 0 ? 0 : nh);
}

bool ZOKRect::IsIntersect(const ZOKRect& o) const {
    const ZOKRect i = Intersection(o);
    // Intersection never returns a negative size, so testing for non-zero is enough.
    return i.w != 0 && i.h != 0;
}

ZOKRect ZOKRect::Union(const ZOKRect& o) const {
    const int nx = MinI(x, o.x);
    const int ny = MinI(y, o.y);
    return ZOKRect(nx, ny, MaxI(x + w, o.x + o.w) - nx, MaxI(y + h, o.y + o.h) - ny);
}

void ZOKRect::Intersect(const ZOKRect& o) {
    *this = Intersection(o);
}

// ---------------------------------------------------------------------------------------------------------------

const char* ZOKRGBA::WebString(bool alpha) const {
    // The longest text is '#', eight digits and the terminator, 10 bytes.
    static char text[16];
    unsigned char bytes[4] = {r, g, b, a};
    const int count = alpha ? 4 : 3;
    text[0] = '#';
    ZOKParse::Dec2Hexa(bytes, count, text + 1);
    // The byte-array form of Dec2Hexa writes no terminator.
    text[1 + 2 * count] = 0;
    return text;
}

std::ostream& operator<<(std::ostream& os, const ZOKPoint& p) {
    return os << "(" << static_cast<int>(p.x) << ", " << static_cast<int>(p.y) << ")";
}

std::ostream& operator<<(std::ostream& os, const ZOKRect& r) {
    return os << "(" << static_cast<int>(r.x) << ", " << static_cast<int>(r.y) << ") "
              << static_cast<unsigned>(static_cast<uint16_t>(r.w)) << " x "
              << static_cast<unsigned>(static_cast<uint16_t>(r.h));
}

std::ostream& operator<<(std::ostream& os, const ZOKVec3& v) {
    return os << "(" << static_cast<double>(v.x) << ", " << static_cast<double>(v.y) << ", " << static_cast<double>(v.z)
              << ")";
}

// ---------------------------------------------------------------------------------------------------------------

namespace ZOK {

// A NaN difference fails both comparisons, so NaN equals nothing, and neither do two equal
// infinities.
bool Equalf(float a, float b, float eps) {
    const float d = a - b;
    return -eps < d && d < eps;
}

bool Equald(double a, double b, double eps) {
    const double d = a - b;
    return -eps < d && d < eps;
}

float Angle2PI(float deg) {
    if (!std::isfinite(deg)) return deg;
    // Beyond a few turns the loops below would take long or, once 360 is below the float spacing, never end.
    // fmod is exact; a positive multiple of 360 keeps giving 360, as the loops do.
    if (std::fabs(deg) > 3600.0f) {
        // fmod keeps the sign of deg: -3700 leaves -100, which the first loop turns into 260.
        const float r = std::fmod(deg, 360.0f);
        deg = r != 0.0f ? r : (deg > 0.0f ? 360.0f : 0.0f);
    }
    while (deg < 0.0f)
        deg += 360.0f;
    while (deg > 360.0f)
        deg -= 360.0f;
    return deg;
}

// Folds the slope into 0..90 degrees, then picks the quadrant from the signs of the differences:
// (0, 0) to (-1, 1) has a = 45 and gives 180 - 45 = 135. The near-vertical test comes first
// because it keeps dx from being 0 in the division; two identical points therefore give 90.
float VectorAngle(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (Equalf(dx, 0.0f, 0.0001f)) return y1 > y2 ? 270.0f : 90.0f;
    if (Equalf(dy, 0.0f, 0.0001f)) return x1 > x2 ? 180.0f : 0.0f;
    const float a = std::fabs(std::atan(dy / dx)) * 57.29578f;
    if (x2 > x1) return y2 > y1 ? a : 360.0f - a;
    return y2 > y1 ? 180.0f - a : 180.0f + a;
}

// From 350 to 10 the difference is -340, returned as 20, the short way round.
float AngleDiff(float a, float b) {
    const float d = b - a;
    if (d < -180.0f) return d + 360.0f;
    if (d > 180.0f) return d - 360.0f;
    return d;
}

void RandomInit(unsigned seed) {
    if (seed == 0) seed = static_cast<unsigned>(time(nullptr));
    srand(seed);
}

int Randomi() {
    return rand();
}

// rand() / 2^31 is exact in double and below 1; only the final product or the narrowing to float can round up
// to the bound, so the results are kept below it explicitly.

unsigned Randomi(unsigned n) {
    if (n == 0) return 0;
    // Scales instead of using a modulo: with n = 6, a rand() of 2^30 gives 0.5 * 6 = 3.
    const double v = static_cast<double>(rand()) / RAND_MAX_FLOAT * static_cast<double>(n);
    const unsigned i = static_cast<unsigned>(v);
    return i < n ? i : n - 1;
}

float Randomf() {
    const float v = static_cast<float>(static_cast<double>(rand()) / RAND_MAX_FLOAT);
    return v < 1.0f ? v : std::nextafter(1.0f, 0.0f);
}

float Randomf(float f) {
    const float v = static_cast<float>(static_cast<double>(f) * static_cast<double>(rand()) / RAND_MAX_FLOAT);
    // An infinite or NaN f has no neighbour below it to clamp to, and for 0 the product is already
    // the answer.
    if (!std::isfinite(f) || f == 0.0f) return v;
    if (std::fabs(v) < std::fabs(f)) return v;
    // Stepping towards 0 shrinks the magnitude for a negative f as well.
    return std::nextafter(f, 0.0f);
}

}  // namespace ZOK
