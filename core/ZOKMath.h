// Small value types shared by the whole library (point, rectangle, vector, colour),
// float comparison, angles in degrees and random numbers.
#pragma once

#include <cstdint>
#include <iosfwd>

/**
 * Integer point. Trivial type: a default-constructed point is uninitialised, `ZOKPoint p{}` is (0, 0).
 */
struct ZOKPoint {
    int16_t x, y;

    ZOKPoint() = default;
    /** Values are narrowed to 16 bits. */
    ZOKPoint(int px, int py) : x(static_cast<int16_t>(px)), y(static_cast<int16_t>(py)) {}

    bool operator==(const ZOKPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const ZOKPoint& o) const { return !(*this == o); }
};

/**
 * Integer rectangle: top-left corner and size; the right edge x + w and the bottom edge y + h are exclusive.
 * Trivial type: a default-constructed rectangle is uninitialised, `ZOKRect r{}` is all zero.
 */
struct ZOKRect {
    int16_t x, y, w, h;

    ZOKRect() = default;
    /** Values are narrowed to 16 bits. */
    ZOKRect(int px, int py, int pw, int ph)
        : x(static_cast<int16_t>(px)),
          y(static_cast<int16_t>(py)),
          w(static_cast<int16_t>(pw)),
          h(static_cast<int16_t>(ph)) {}

    /** True when the common part has both a width and a height above 0; touching rectangles do not intersect. */
    bool IsIntersect(const ZOKRect& o) const;
    /** Smallest rectangle containing both; an empty rectangle still counts with its position. */
    ZOKRect Union(const ZOKRect& o) const;
    /** Common part; without overlap it keeps the computed corner with a zero width or height. */
    ZOKRect Intersection(const ZOKRect& o) const;
    /** Replaces this rectangle by its intersection with o. */
    void Intersect(const ZOKRect& o);

    bool operator==(const ZOKRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    bool operator!=(const ZOKRect& o) const { return !(*this == o); }
};

/** Three-float vector. Trivial type: `ZOKVec3 v{}` is (0, 0, 0). */
struct ZOKVec3 {
    float x, y, z;

    ZOKVec3() = default;
    ZOKVec3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    bool operator==(const ZOKVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const ZOKVec3& o) const { return !(*this == o); }
};

/** The null vector and the three unit axes. */
extern const ZOKVec3 Vec3Null;
extern const ZOKVec3 Vec3XAxis;
extern const ZOKVec3 Vec3YAxis;
extern const ZOKVec3 Vec3ZAxis;

/**
 * Colour as four bytes r, g, b, a in this order (byte-wise conversions and palette files rely on it).
 * Trivial type, so arrays of it may be cleared and copied with memset/memcpy.
 */
struct ZOKRGBA {
    unsigned char r, g, b, a;

    ZOKRGBA() = default;
    /** Values are narrowed to 8 bits. */
    ZOKRGBA(int pr, int pg, int pb, int pa)
        : r(static_cast<unsigned char>(pr)),
          g(static_cast<unsigned char>(pg)),
          b(static_cast<unsigned char>(pb)),
          a(static_cast<unsigned char>(pa)) {}

    /**
     * The colour as "#RRGGBB", or "#RRGGBBAA" when alpha is true, upper case.
     * \returns one process-wide buffer that the next call overwrites; copy it to keep it.
     */
    const char* WebString(bool alpha) const;

    bool operator==(const ZOKRGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const ZOKRGBA& o) const { return !(*this == o); }
};

/** "(x, y)". */
std::ostream& operator<<(std::ostream& os, const ZOKPoint& p);
/** "(x, y) w x h", with w and h printed as unsigned 16-bit values. */
std::ostream& operator<<(std::ostream& os, const ZOKRect& r);
/** "(x, y, z)", each component printed as a double with the stream's formatting. */
std::ostream& operator<<(std::ostream& os, const ZOKVec3& v);

namespace ZOK {

/** Scale of the random functions: 2^31, one more than the largest rand() result. */
constexpr double RAND_MAX_FLOAT = 2147483648.0;

/** True when -eps < a - b < eps (strict on both sides, so eps 0 is never equal). */
bool Equalf(float a, float b, float eps);
/** True when -eps < a - b < eps. */
bool Equald(double a, double b, double eps);

/**
 * The angle in degrees brought into 0..360; 0 and 360 stay as they are, positive multiples of 360 give 360.
 * A non-finite angle is returned unchanged.
 */
float Angle2PI(float deg);
/** Direction in degrees 0..360 of the vector from (x1, y1) to (x2, y2), growing from +x towards +y. */
float VectorAngle(float x1, float y1, float x2, float y2);
/** b - a brought into -180..180 by at most one full turn. */
float AngleDiff(float a, float b);

/** Seeds the system generator; 0 seeds it with the current time. */
void RandomInit(unsigned seed);
/** The system generator's next rand() value. */
int Randomi();
/** A number from 0 to n - 1 (0 when n is 0). */
unsigned Randomi(unsigned n);
/** A number from 0.0 up to, not including, 1.0. */
float Randomf();
/** A number from 0.0 up to, not including, f (towards f when f is negative; 0 when f is 0). */
float Randomf(float f);

}  // namespace ZOK
