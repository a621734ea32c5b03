/*
 * Pins down the exact results of the math helpers: angle reduction, 16-bit rectangles, colour
 * strings, stream output and random numbers. Most tests run a table of inputs and expected values
 * through one function, with rows chosen at boundaries such as touching edges, whole turns and
 * narrowing overflow. The random tests share the C library's generator, so each seeds it before
 * drawing and depends on the exact number of draws since then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include "ZOKMath.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MathTypes, LayoutAndConstants) {
    // Palettes and images clear and copy these with memset/memcpy and read them as bytes.
    static_assert(std::is_trivial<ZOKRGBA>::value, "ZOKRGBA must stay trivial");
    static_assert(std::is_trivial<ZOKRect>::value, "ZOKRect must stay trivial");
    // Four 16-bit fields make 8 bytes, two make 4, and three floats make 12; padding or a wider
    // field would break byte-wise copies.
    static_assert(sizeof(ZOKRect) == 8 && sizeof(ZOKPoint) == 4 && sizeof(ZOKVec3) == 12, "packed fields");
    ZOKRGBA c(1, 2, 3, 4);
    unsigned char bytes[4];
    memcpy(bytes, &c, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 4);

    EXPECT_EQ(Vec3Null, ZOKVec3(0, 0, 0));
    EXPECT_EQ(Vec3XAxis, ZOKVec3(1, 0, 0));
    EXPECT_EQ(Vec3YAxis, ZOKVec3(0, 1, 0));
    EXPECT_EQ(Vec3ZAxis, ZOKVec3(0, 0, 1));

    ZOKRect zero{};
    EXPECT_EQ(zero, ZOKRect(0, 0, 0, 0));
    // Constructor values are narrowed to the 16-bit fields.
    EXPECT_EQ(ZOKRect(70000, -1, 65535, 32768), ZOKRect(4464, -1, -1, -32768));
    // The colour bytes wrap in the same way: 256 keeps its low 8 bits, 0, and -1 becomes 255.
    EXPECT_EQ(ZOKRGBA(256, -1, 0, 0), ZOKRGBA(0, 255, 0, 0));
}

TEST(Math, EqualStrictOnBothSides) {
    struct Case {
        double a, b, eps;
        bool equal;
    } cases[] = {
        {1.0, 1.0, 0.0, false},  {1.0, 1.00001, 0.001, true}, {1.00001, 1.0, 0.001, true},
        {1.0, 1.5, 0.5, false},  {1.5, 1.0, 0.5, false},      {1.0, 1.25, 0.5, true},
        {-3.0, 3.0, 10.0, true}, {0.0, 0.0, -1.0, false},     {1.0, 2.0, 0.999, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZOK::Equalf((float)c.a, (float)c.b, (float)c.eps), c.equal) << c.a << " " << c.b << " " << c.eps;
        EXPECT_EQ(ZOK::Equald(c.a, c.b, c.eps), c.equal) << c.a << " " << c.b << " " << c.eps;
    }
    // Every comparison with NaN is false, so NaN does not equal even itself.
    EXPECT_FALSE(ZOK::Equalf(kNaN, kNaN, 1.0f));
    // If the arguments were narrowed to float, both would become 1.0 and this check would wrongly
    // see them as equal.
    EXPECT_FALSE(ZOK::Equald(1.0, 1.0 + 1e-12, 1e-13));
    EXPECT_TRUE(ZOK::Equald(1.0, 1.0 + 1e-12, 1e-11));  // beyond float precision
}

// Both ends of 0 to 360 are valid results. Whole positive turns stop at 360 and whole negative
// turns at 0, so 720 gives 360 but -720 gives 0; -1080.5 plus four turns gives 359.5.
TEST(Math, Angle2PI) {
    struct Case {
        float in, out;
    } cases[] = {
        {-90, 270}, {720, 360},   {725, 5},      {0, 0},         {360, 360},       {-360, 0},
        {-720, 0},  {361, 1},     {-1, 359},     {359.5, 359.5}, {-1080.5, 359.5}, {3600, 360},
        {3605, 5},  {-3605, 355}, {360000, 360}, {360005, 5},    {-360005, 355},   {-3600000, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ZOK::Angle2PI(c.in), c.out) << c.in;
    // The float comparison treats -0 and 0 as equal, so the sign needs its own check; fmod of a
    // negative multiple of 360 yields -0.
    EXPECT_FALSE(std::signbit(ZOK::Angle2PI(-3600000)));
}

TEST(Math, Angle2PIMatchesTurnByTurnReduction) {
    // The short cut for large angles must give what adding or removing whole turns gives.
    auto reference = [](float d) {
        while (d < 0)
            d += 360;
        // Testing for greater than, not greater or equal, is what leaves 360 itself alone.
        while (d > 360)
            d -= 360;
        return d;
    };
    // Every step is a multiple of 0.25 and small enough for a float to hold exactly, so the
    // results can be compared without a tolerance.
    for (float d = -40000.0f; d <= 40000.0f; d += 17.25f)
        EXPECT_EQ(ZOK::Angle2PI(d), reference(d)) << d;
}

TEST(Math, Angle2PINonFiniteAndHuge) {
    EXPECT_TRUE(std::isnan(ZOK::Angle2PI(kNaN)));
    EXPECT_EQ(ZOK::Angle2PI(kInf), kInf);
    EXPECT_EQ(ZOK::Angle2PI(-kInf), -kInf);
    // Values where a step of 360 is below the float spacing: the reduction must still end in range.
    const float huge[] = {1e10f,
                          -1e10f,
                          1e30f,
                          -1e30f,
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          16777216.0f * 360.0f};
    for (float d : huge) {
        const float r = ZOK::Angle2PI(d);
        EXPECT_GE(r, 0.0f) << d;
        EXPECT_LE(r, 360.0f) << d;
        // A reduced angle must be a fixed point: reducing it again changes nothing.
        EXPECT_EQ(r, ZOK::Angle2PI(r)) << d;
    }
    EXPECT_FLOAT_EQ(ZOK::Angle2PI(16777216.0f * 360.0f), 360.0f);  // an exact multiple of a turn
    EXPECT_FLOAT_EQ(ZOK::Angle2PI(1e10f), (float)std::fmod(1e10, 360.0));
    // 1e10 leaves a remainder of 280, so the negative value wraps to 360 - 280 = 80.
    EXPECT_FLOAT_EQ(ZOK::Angle2PI(-1e10f), (float)(360.0 + std::fmod(-1e10, 360.0)));
}

// Angles run from the first point to the second, with 0 along +x and 90 along +y; coincident
// points give 90. For (2, 0.00005) the true angle is about 0.0014 degrees, outside the 1e-3
// tolerance, so a tiny y difference has to be treated as zero.
TEST(Math, VectorAngle) {
    struct Case {
        float x1, y1, x2, y2, angle;
    } cases[] = {
        {0, 0, 1, 1, 45},
        {0, 0, -1, 1, 135},
        {0, 0, -1, -1, 225},
        {0, 0, 1, -1, 315},
        {0, 0, 0, 5, 90},
        {0, 0, 0, -5, 270},
        {0, 0, 0, 0, 90},
        {0, 0, -3, 0, 180},
        {0, 0, 3, 0, 0},
        {10, 10, 20, 10, 0},
        {10, 10, 10, 0, 270},
        {5, 5, 5.00005f, 9, 90},
        {0, 0, 2, 0.00005f, 0},
        {0, 0, -2, 0.00005f, 180},
        {1, 1, 1 + 1.7320508f, 2, 30},
        {0, 0, -1, -1.7320508f, 240},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ZOK::VectorAngle(c.x1, c.y1, c.x2, c.y2), c.angle, 1e-3)
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
}

// The result is b - a, moved by at most one turn when outside -180 to 180. From 350 to 10 gives
// -340 + 360 = 20, while -400 to 400 gives 800 - 360 = 440. Both 180 and -180 are kept as they
// are.
TEST(Math, AngleDiff) {
    struct Case {
        float a, b, diff;
    } cases[] = {
        {350, 10, 20}, {10, 350, -20}, {0, 180, 180}, {180, 0, -180}, {0, 181, -179},
        {181, 0, 179}, {90, 45, -45},  {0, 0, 0},     {0, 720, 360},  {-400, 400, 440},  // one correction only
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ZOK::AngleDiff(c.a, c.b), c.diff) << c.a << " " << c.b;
}

TEST(Rect, IntersectionUnion) {
    // The intersection's corner is the larger left and larger top, and negative sizes become 0, so
    // separate rectangles still report a position. In the last row the union spans -32768 to
    // 32766, a width of 65534, which is stored in 16 bits as -2.
    struct Case {
        ZOKRect a, b, inter, uni;
        bool intersects;
    } cases[] = {
        // touching edges share no area but keep the computed corner
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, {0, 0, 15, 10}, false},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}, true},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}, true},
        {{0, 0, 10, 10}, {0, 10, 10, 10}, {0, 10, 10, 0}, {0, 0, 10, 20}, false},
        {{0, 0, 10, 10}, {20, 30, 5, 5}, {20, 30, 0, 0}, {0, 0, 25, 35}, false},
        {{-10, -10, 15, 15}, {0, 0, 10, 10}, {0, 0, 5, 5}, {-10, -10, 20, 20}, true},
        {{-5, -5, 1, 1}, {-4, -4, 1, 1}, {-4, -4, 0, 0}, {-5, -5, 2, 2}, false},
        // an empty rectangle still pulls the union to its corner
        {{0, 0, 0, 0}, {50, 60, 10, 10}, {50, 60, 0, 0}, {0, 0, 60, 70}, false},
        // edges beyond 16 bits are computed in full before the result is narrowed
        {{32000, 32000, 700, 700},
         {32500, 32500, 700, 700},
         {32500, 32500, 200, 200},
         {32000, 32000, 1200, 1200},
         true},
        {{-32768, 0, 32767, 1}, {-1, 0, 32767, 1}, {-1, 0, 0, 1}, {-32768, 0, -2, 1}, false},
    };
    // Each row is checked in both orders, since none of these operations may depend on which
    // rectangle comes first.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.Intersection(c.b), c.inter) << c.a << " & " << c.b;
        EXPECT_EQ(c.b.Intersection(c.a), c.inter) << c.b << " & " << c.a;
        EXPECT_EQ(c.a.Union(c.b), c.uni) << c.a << " | " << c.b;
        EXPECT_EQ(c.b.Union(c.a), c.uni) << c.b << " | " << c.a;
        EXPECT_EQ(c.a.IsIntersect(c.b), c.intersects) << c.a << " ? " << c.b;
        EXPECT_EQ(c.b.IsIntersect(c.a), c.intersects) << c.b << " ? " << c.a;
        ZOKRect r = c.a;
        r.Intersect(c.b);
        EXPECT_EQ(r, c.inter);
    }
}

TEST(Rect, IntersectInPlaceWithItself) {
    ZOKRect r(3, 4, 5, 6);
    // Source and destination are the same object here, so writing the result also changes the
    // argument.
    r.Intersect(r);
    EXPECT_EQ(r, ZOKRect(3, 4, 5, 6));
    EXPECT_TRUE(r.IsIntersect(r));
}

TEST(Colour, WebString) {
    const ZOKRGBA c(255, 128, 0, 64);
    const char* first = c.WebString(false);
    EXPECT_STREQ(first, "#FF8000");
    // This call overwrites the text behind first, which is why first was checked beforehand;
    // callers that keep a string must copy it.
    const char* second = c.WebString(true);
    EXPECT_STREQ(second, "#FF800040");
    EXPECT_EQ(first, second);  // one shared buffer, overwritten by every call
    EXPECT_STREQ(first, "#FF800040");
    EXPECT_STREQ(ZOKRGBA(0, 0, 0, 0).WebString(true), "#00000000");
    EXPECT_STREQ(ZOKRGBA(0x12, 0xAB, 0xCD, 0xEF).WebString(true), "#12ABCDEF");
    EXPECT_STREQ(ZOKRGBA(0x12, 0xAB, 0xCD, 0xEF).WebString(false), "#12ABCD");
}

TEST(Streams, Output) {
    std::ostringstream os;
    os << ZOKPoint(-3, 7);
    EXPECT_EQ(os.str(), "(-3, 7)");
    os.str("");
    os << ZOKRect(-10, 20, 320, 200);
    EXPECT_EQ(os.str(), "(-10, 20) 320 x 200");
    os.str("");
    os << ZOKRect(1, 2, -1, -32768);  // sizes print unsigned
    EXPECT_EQ(os.str(), "(1, 2) 65535 x 32768");
    os.str("");
    os << ZOKVec3(1.5f, -2, 0.1f);
    EXPECT_EQ(os.str(), "(1.5, -2, 0.1)");  // float widened to double, then the stream's default 6 digits
    os.str("");
    // Clearing the text with str("") does not reset flags or precision, so the fixed format would
    // carry over into any case added after this one.
    os.setf(std::ios::fixed);
    os.precision(2);
    os << ZOKVec3(1.5f, -2, 0.125f);
    // 0.125 is exact in binary and lies halfway between two results; rounding to even gives 0.12.
    EXPECT_EQ(os.str(), "(1.50, -2.00, 0.12)");
}

// Reseeds the shared generator and joins eight draws into one string, so whole sequences can be
// compared at once.
std::string Draw(unsigned seed) {
    ZOK::RandomInit(seed);
    std::string s;
    for (int i = 0; i < 8; i++)
        s += std::to_string(ZOK::Randomi()) + " ";
    return s;
}

TEST(Random, SeedGivesSequence) {
    EXPECT_EQ(Draw(42), Draw(42));
    EXPECT_NE(Draw(42), Draw(43));
    // Randomi() is the system generator itself.
    srand(7);
    const int expected = rand();
    ZOK::RandomInit(7);
    EXPECT_EQ(ZOK::Randomi(), expected);
}

TEST(Random, SeedZeroUsesTheTime) {
    // Two time seeds within one second give one sequence; retry if the clock ticked in between.
    for (int attempt = 0; attempt < 5; attempt++) {
        const time_t before = time(nullptr);
        const std::string a = Draw(0);
        const std::string b = Draw(0);
        // An unchanged clock after both draws proves that both used the seed held in before;
        // otherwise the attempt is discarded.
        if (time(nullptr) != before) continue;
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, Draw((unsigned)before));
        return;
    }
    ADD_FAILURE() << "clock kept ticking";
}

TEST(Random, RangesOverManyDraws) {
    ZOK::RandomInit(1234);
    bool seen[10] = {};
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 20000; i++) {
        EXPECT_EQ(ZOK::Randomi(1), 0u);
        // A bound of 0 has no value below it, and the expected result is 0.
        EXPECT_EQ(ZOK::Randomi(0), 0u);
        const unsigned k = ZOK::Randomi(10);
        ASSERT_LT(k, 10u);
        seen[k] = true;
        const float f = ZOK::Randomf();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
        const float g = ZOK::Randomf(5.0f);
        ASSERT_GE(g, 0.0f);
        ASSERT_LT(g, 5.0f);
        // A negative bound mirrors the range: 0 is included and -2 is not.
        const float n = ZOK::Randomf(-2.0f);
        ASSERT_LE(n, 0.0f);
        ASSERT_GT(n, -2.0f);
        ASSERT_LT(ZOK::Randomi(0xFFFFFFFFu), 0xFFFFFFFFu);
    }
    // With about 2000 draws expected per value, a missing one points to wrong scaling, not bad
    // luck.
    for (bool s : seen)
        EXPECT_TRUE(s);
    EXPECT_LT(lo, 0.01f);
    EXPECT_GT(hi, 0.99f);
    EXPECT_EQ(ZOK::Randomf(0.0f), 0.0f);
}

TEST(Random, LargestRandStaysBelowTheBound) {
    // A rand() within 64 of 2^31 rounds to 2^31 as a float; find one in a fixed sequence and replay it.
    const int kNear = 2147483647 - 63;
    const unsigned kSeed = 3;
    // About one draw in 33.5 million qualifies, so the cap allows roughly six times the expected
    // wait. The search needs a rand() that reaches 2^31 - 1.
    const long kCap = 200000000L;
    srand(kSeed);
    long index = -1;
    int value = 0;
    for (long k = 0; k < kCap; k++) {
        const int r = rand();
        if (r >= kNear) {
            index = k;
            value = r;
            break;
        }
    }
    ASSERT_GE(index, 0) << "no rand() near 2^31 within " << kCap << " draws";
    ASSERT_EQ((float)value / 2147483648.0f, 1.0f);  // the rounding being guarded against

    // Discards the draws before index, so the next call receives value. Every check needs its own
    // replay because a draw moves the generator on.
    auto replay = [&]() {
        ZOK::RandomInit(kSeed);
        for (long k = 0; k < index; k++)
            rand();
    };
    replay();
    const float f = ZOK::Randomf();
    EXPECT_LT(f, 1.0f);
    EXPECT_GT(f, 0.99999f);
    replay();
    const float g = ZOK::Randomf(10.0f);
    EXPECT_LT(g, 10.0f);
    EXPECT_GT(g, 9.9999f);
    replay();
    EXPECT_EQ(ZOK::Randomi(1000), 999u);
    replay();
    // The product is value / 128, just under 2^24, and must be truncated; rounding up would return
    // the bound itself.
    EXPECT_EQ(ZOK::Randomi(1u << 24), (1u << 24) - 1);
    replay();
    // The expected value is computed in double because a float's 24 bits cannot hold a 32-bit
    // result exactly.
    EXPECT_EQ(ZOK::Randomi(0xFFFFFFFFu), (unsigned)((double)value / 2147483648.0 * 4294967295.0));
}

}  // namespace
