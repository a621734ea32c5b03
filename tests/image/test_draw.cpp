// Drawing primitives: exact pixels of lines, frames, rectangles, gradients, circles and disks, clipping
// in 64 bits, XOR mode, and the large-radius path against the plain midpoint loop.
#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "ZOKImage.h"
#include "ZOKImagePaths_int.h"
#include "testutil.h"

namespace {

// Coordinates are stored as (x, y). A set holds a point once however often it is drawn, so double
// hits stay hidden here and have to be looked for in XOR mode.
typedef std::set<std::pair<int, int>> Points;
typedef long long i64;

// Any non-zero value counts as lit, so shapes must be drawn in a non-zero colour, and the image
// must start out as all zeros, for the result to be the drawn pixels.
Points Lit(const ZOKImage& im) {
    Points p;
    for (unsigned y = 0; y < im.height; y++)
        for (unsigned x = 0; x < im.width; x++)
            if (im.GetPixel((int)x, (int)y)) p.insert({(int)x, (int)y});
    return p;
}

// Both corners are included: Box(0, 0, 4, 0) holds five points. A second corner before the first
// gives an empty set.
Points Box(int x1, int y1, int x2, int y2) {
    Points p;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            p.insert({x, y});
    return p;
}

// Copies whole rows by pitch, not by width, so a stray write outside the shape fails a comparison
// even where Lit would not see it.
std::vector<unsigned char> Bytes(const ZOKImage& im) {
    return std::vector<unsigned char>(im.pixels, im.pixels + (size_t)im.pitch * im.height);
}

// The plain integer DDA, unclipped, for comparison with the clipped drawing.
Points ReferenceLine(i64 x1, i64 y1, i64 x2, i64 y2, int w, int h) {
    Points p;
    // The differences are taken in 64 bits because the ends may be INT_MIN and INT_MAX, whose
    // distance does not fit an int.
    i64 dx = x2 - x1, dy = y2 - y1, sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    // nx and ny count pixels, not steps, hence the + 1. For (0,0)-(3,1) they are 4 and 2, so acc
    // runs 2, 4 (back to 0, y becomes 1), 2, 4, which gives (0,0), (1,0), (2,1), (3,1).
    i64 nx = (dx < 0 ? -dx : dx) + 1, ny = (dy < 0 ? -dy : dy) + 1, acc = 0, x = x1, y = y1;
    auto put = [&](i64 px, i64 py) {
        if (px >= 0 && py >= 0 && px < w && py < h) p.insert({(int)px, (int)py});
    };
    // The longer axis advances on every step and the other one when acc fills up. With equal
    // counts acc fills each time, so a diagonal moves on both axes at once.
    if (nx >= ny) {
        for (i64 i = 0; i < nx; i++) {
            put(x, y);
            acc += ny;
            if (acc >= nx) acc -= nx, y += sy;
            x += sx;
        }
    } else {
        for (i64 i = 0; i < ny; i++) {
            put(x, y);
            acc += nx;
            if (acc >= ny) acc -= ny, x += sx;
            y += sy;
        }
    }
    return p;
}

// The plain midpoint loops in 64 bits, drawing into an 8-bit image in XOR mode (so double hits show).
void ReferenceCircle(ZOKImage& im, i64 xc, i64 yc, i64 r, bool disk) {
    // One octant is walked from (0, r) to the diagonal, and d decides whether y drops. For r = 2,
    // d goes from -1 to 2, so (0,2) and (1,2) are visited; then y becomes 1, x becomes 2 and the
    // loop ends.
    i64 x = 0, y = r, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
    auto plot = [&](i64 px, i64 py) {
        if (px >= 0 && py >= 0 && px < im.width && py < im.height) im.pixels[py * im.pitch + px] ^= 1;
    };
    // A span covers sx to sx + n - 1. Starting at 0 skips a long run left of the image, while the
    // end is still measured from the unclipped sx.
    auto span = [&](i64 sx, i64 sy, i64 n) {
        for (i64 px = std::max<i64>(sx, 0); px < sx + n && px < im.width; px++)
            plot(px, sy);
    };
    while (x <= y) {
        if (disk) {
            // A length of 2 * y starting at xc - y stops at xc + y - 1, so a disk is one pixel
            // shorter on the right than on the left. Radius 1 gives just (xc - 1, yc) and (xc,
            // yc).
            span(xc - y, yc - x, 2 * y);
            if (x != 0) span(xc - y, yc + x, 2 * y);
        } else {
            plot(xc + x, yc + y);
            // The mirrored points coincide when x or y is 0, and a second XOR would erase the
            // first. With r = 0 all these tests fail and the centre alone is plotted.
            if (x != 0) plot(xc - x, yc + y);
            if (y != 0) plot(xc + x, yc - y);
            if (x != 0 && y != 0) plot(xc - x, yc - y);
            // On the diagonal the swapped points are the same four as above, so they are left out.
            if (x != y) {
                plot(xc + y, yc + x);
                if (x != 0) plot(xc + y, yc - x);
                if (y != 0) plot(xc - y, yc + x);
                if (x != 0 && y != 0) plot(xc - y, yc - x);
            }
        }
        if (d < 0) {
            d += dE, dE += 2, dSE += 2;
        } else {
            // The outer rows are drawn only when y is about to drop, at the widest x for that row,
            // so no row is filled twice. When x equals y, the spans at yc - x and yc + x have
            // already covered these rows.
            if (disk && x != y) {
                span(xc - x, yc - y, 2 * x);
                if (y != 0) span(xc - x, yc + y, 2 * x);
            }
            d += dSE, dE += 2, dSE += 4, y--;
        }
        x++;
    }
}

}  // namespace

// The steep case (1,0)-(0,3) has counts 2 and 4, so x changes after two rows. The last case starts
// left of the image, and its visible pixels must be those of the whole line.
TEST(Draw, LinePixels) {
    struct Case {
        int x1, y1, x2, y2;
        Points expect;
    } cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}}, {0, 0, 0, 0, {{0, 0}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}}, {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
        {1, 0, 0, 3, {{1, 0}, {1, 1}, {0, 2}, {0, 3}}}, {-2, 1, 1, 1, {{0, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        ZOKImage im(8, 8, 8);
        im.Line(c.x1, c.y1, c.x2, c.y2, 1);
        EXPECT_EQ(Lit(im), c.expect) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
    }
}

TEST(Draw, LongLinesAreCutWhereThePlainLoopWouldBe) {
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {
        {-1000000, -3, 1000000, 40}, {INT_MIN, 0, INT_MAX, 99}, {60, INT_MIN, 10, INT_MAX},
        {INT_MAX, INT_MAX, -5, -7},  {-300, 500, 400, -200},    {99, -1234567, 0, 1234567},
    };
    for (const Case& c : cases) {
        ZOKImage im(100, 80, 8);
        im.Line(c.x1, c.y1, c.x2, c.y2, 1);
        Points ref;
        // A reference over billions of steps is too slow; it is only run for the short cases.
        i64 span = std::max(std::llabs((i64)c.x2 - c.x1), std::llabs((i64)c.y2 - c.y1));
        // The spans are 2000000, 700 and 2469134 for the first, fifth and sixth cases, which are
        // compared pixel by pixel. The other three run over more than two billion steps.
        if (span <= 3000000) {
            ref = ReferenceLine(c.x1, c.y1, c.x2, c.y2, 100, 80);
            EXPECT_EQ(Lit(im), ref) << c.x1 << "," << c.y1;
        } else {
            // Still one pixel per visible major step.
            EXPECT_FALSE(Lit(im).empty()) << c.x1 << "," << c.y1;
        }
    }
    // A clip rectangle cuts the same line the same way.
    ZOKImage a(100, 80, 8), b(100, 80, 8);
    // Clip corners are inclusive, which is why the filter below uses <= 70 and <= 50.
    a.SetClipping(20, 10, 70, 50);
    a.Line(-1000, -30, 1000, 150, 1);
    b.Line(-1000, -30, 1000, 150, 1);
    Points inside;
    // The expected set is the unclipped line with the outside pixels removed. A line that
    // restarted its error term at the clip edge would pass near the same place but differ in where
    // it steps.
    for (auto p : Lit(b))
        if (p.first >= 20 && p.first <= 70 && p.second >= 10 && p.second <= 50) inside.insert(p);
    EXPECT_EQ(Lit(a), inside);
}

// Start plus length must not be formed in 32 bits: 10 + 0xFFFFFFFF would wrap to 9 and lose the
// span that should fill columns 10 to 19. INT_MAX - 2 with length 100 would wrap to a negative
// end.
TEST(Draw, SpansClipWithoutWrapping) {
    struct Case {
        bool vertical;
        int x, y;
        unsigned length;
        Points expect;
    } cases[] = {
        {false, -5, 0, 10, Box(0, 0, 4, 0)},
        {false, 3, 2, 0, {}},
        {false, 10, 1, 0xFFFFFFFFu, Box(10, 1, 19, 1)},
        {false, INT_MAX - 2, 1, 100, {}},
        {false, INT_MIN, 3, 0xFFFFFFFFu, Box(0, 3, 19, 3)},
        {false, 0, -1, 5, {}},
        {true, 2, -3, 5, Box(2, 0, 2, 1)},
        {true, 4, 2, 0xFFFFFFFFu, Box(4, 2, 4, 9)},
        {true, 20, 0, 5, {}},
    };
    for (const Case& c : cases) {
        ZOKImage im(20, 10, 8);
        if (c.vertical) {
            im.VLine(c.x, c.y, c.length, 7);
        } else {
            im.HLine(c.x, c.y, c.length, 7);
        }
        EXPECT_EQ(Lit(im), c.expect) << c.vertical << " " << c.x << "," << c.y << " " << c.length;
    }
}

TEST(Draw, EveryDepthStoresWhatFastPutStores) {
    const unsigned colours[] = {0, 1, 0x00112233, 0xFFFFFFFF, 0x0000FF00, 0xA5A5A5A5};
    // Both the plain fills and, where the processor has them, the AVX2 ones.
    for (int path : {0, 1}) {
        // SetFillPath returns the path actually in force, so a processor without the second one
        // skips that round instead of testing the first path twice.
        if (ZOK::SetFillPath(path) != path) continue;
        for (unsigned bpp : {8u, 15u, 16u, 24u, 32u}) {
            for (unsigned c : colours) {
                // Short and long spans, rows apart and one contiguous block, odd and even starts.
                ZOKImage drawn(70, 9, bpp), ref(70, 9, bpp);
                // A background that is not zero makes writes of colour 0 visible, and also any
                // byte changed outside the shapes. Both images need the same one.
                memset(drawn.pixels, 0x5A, drawn.pitch * 9);
                memset(ref.pixels, 0x5A, ref.pitch * 9);
                // At 67 of 70 pixels wide, this rectangle leaves gaps between its rows; the one at
                // row 6 takes the full width, so its rows can be filled as one block.
                drawn.Rectangle(1, 1, 67, 3, c);
                drawn.HLine(0, 0, 9, c);
                drawn.HLine(3, 4, 50, c);
                drawn.VLine(69, 0, 5, c);
                drawn.Rectangle(0, 6, 70, 3, c);
                unsigned bpb = ref.BytesPerPixel();
                // FastPut takes a byte offset, so x is scaled by the bytes per pixel and y by the
                // pitch.
                auto put = [&](int x, int y) { ref.FastPut(y * ref.pitch + x * bpb, c); };
                for (int y = 1; y <= 3; y++)
                    for (int x = 1; x <= 67; x++)
                        put(x, y);
                for (int x = 0; x < 9; x++)
                    put(x, 0);
                for (int x = 3; x < 53; x++)
                    put(x, 4);
                for (int y = 0; y < 5; y++)
                    put(69, y);
                for (int y = 6; y < 9; y++)
                    for (int x = 0; x < 70; x++)
                        put(x, y);
                EXPECT_EQ(Bytes(drawn), Bytes(ref))
                    << "path " << path << ", " << bpp << " bpp, colour " << std::hex << c;
            }
        }
    }
    // The path is not tied to an image, so without this call the last one tried would stay in
    // force for the tests that run afterwards.
    ZOK::SetFillPath(-1);
}

// XOR does not depend on order, so a second identical pass cancels the first even where shapes
// overlap or cross the edges. A pixel hit twice within one shape also comes back, so this test
// cannot detect double hits.
TEST(Draw, XorTwiceRestores) {
    for (unsigned bpp : {8u, 16u, 24u, 32u}) {
        ZOKImage im(40, 30, bpp);
        // Bytes that vary from pixel to pixel reveal a pixel restored in the wrong place, which a
        // uniform background would hide.
        for (size_t i = 0; i < (size_t)im.pitch * im.height; i++)
            im.pixels[i] = (unsigned char)(i * 7);
        std::vector<unsigned char> before = Bytes(im);
        for (int pass = 0; pass < 2; pass++) {
            im.Rectangle(-3, 4, 20, 50, 0x3C, ZOKImage::DRAW_XOR);
            im.HLine(5, 2, 30, 0x11, ZOKImage::DRAW_XOR);
            im.VLine(7, -2, 30, 0x11, ZOKImage::DRAW_XOR);
            im.Line(-5, -5, 45, 33, 0x22, ZOKImage::DRAW_XOR);
            im.Circle(20, 15, 12, 0x44, ZOKImage::DRAW_XOR);
            im.Frame(2, 3, 30, 20, 0x55, ZOKImage::DRAW_XOR);
        }
        EXPECT_EQ(Bytes(im), before) << bpp;
    }
    // At 8 bits XOR uses the colour's low byte; above, it inverts the pixel.
    ZOKImage a(2, 1, 8), b(2, 1, 16);
    a.pixels[0] = 0x0F;
    // The low byte of 0x1F0 is 0xF0, and 0x0F ^ 0xF0 is 0xFF.
    a.HLine(0, 0, 1, 0x1F0, ZOKImage::DRAW_XOR);
    EXPECT_EQ(a.pixels[0], 0xFF);
    // Colour 0 would leave the pixel unchanged if it were XORed in; the pixel going from 0 to
    // 0xFFFF shows that the colour plays no part at this depth.
    b.HLine(0, 0, 1, 0, ZOKImage::DRAW_XOR);
    EXPECT_EQ(b.GetPixel(0, 0), 0xFFFFu);
}

TEST(Draw, Frames) {
    ZOKImage im(10, 10, 8);
    // Width 4 and height 3 from (1,2) end at column 4 and row 4, which leaves one row, 3, for the
    // two sides.
    im.Frame(1, 2, 4, 3, 1);
    Points expect = Box(1, 2, 4, 2);
    for (auto p : Box(1, 4, 4, 4))
        expect.insert(p);
    expect.insert({1, 3});
    expect.insert({4, 3});
    EXPECT_EQ(Lit(im), expect);

    // A one-row frame drawn in XOR mode hits the row twice; in normal mode it is the row.
    ZOKImage x(10, 10, 8), n(10, 10, 8);
    // With height 1 the top and bottom rows are the same row, so the second XOR removes the first.
    x.Frame(1, 1, 5, 1, 1, ZOKImage::DRAW_XOR);
    n.Frame(1, 1, 5, 1, 1);
    EXPECT_TRUE(Lit(x).empty());
    EXPECT_EQ(Lit(n), Box(1, 1, 5, 1));

    // Height 2: two rows, no sides; zero width or height: nothing.
    ZOKImage two(10, 10, 8), none(10, 10, 8);
    two.Frame(0, 0, 3, 2, 1);
    EXPECT_EQ(Lit(two), Box(0, 0, 2, 1));
    none.Frame(3, 3, 0, 5, 1);
    none.Frame(3, 3, 5, 0, 1);
    EXPECT_TRUE(Lit(none).empty());

    // Huge frames around the image draw only what lies inside.
    ZOKImage big(10, 10, 8);
    // Only the bottom edge, row -5 + 10 - 1 = 4, crosses the image. The right edge lies at
    // 4294967289, which in 32 bits would wrap to -7.
    big.Frame(-5, -5, 0xFFFFFFFFu, 10, 1);
    EXPECT_EQ(Lit(big), Box(0, 4, 9, 4));
}

TEST(Draw, Rectangles) {
    ZOKImage im(10, 8, 8);
    im.SetClipping(2, 1, 7, 6);
    // The far corner is above four billion on both axes, so the whole clip rectangle is filled,
    // both of its edges included.
    im.Rectangle(-100, -100, 0xFFFFFFFFu, 0xFFFFFFFFu, 3);
    EXPECT_EQ(Lit(im), Box(2, 1, 7, 6));
    ZOKImage far(10, 8, 8);
    // Three ways to draw nothing: a start right of the image whose end overflows an int, a block
    // that ends far above row 0, and a zero width.
    far.Rectangle(INT_MAX - 3, 0, 100, 100, 1);
    far.Rectangle(0, INT_MIN, 5, 100, 1);
    far.Rectangle(0, 0, 0, 5, 1);
    EXPECT_TRUE(Lit(far).empty());

    ZOKImage rgb(4, 2, 24);
    rgb.Rectangle(0, 0, 4, 2, 0x00112233);
    // Blanks pixels 1 and 2 of the first row only. The expected bytes also fix the storage order,
    // lowest byte first: 0x00112233 is stored as 33 22 11.
    rgb.Rectangle(1, 0, 2, 1, 0);
    const unsigned char expect[] = {0x33, 0x22, 0x11, 0,    0,    0,    0,    0,    0,    0x33, 0x22, 0x11,
                                    0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11};
    EXPECT_EQ(Bytes(rgb), std::vector<unsigned char>(expect, expect + sizeof(expect)));
}

TEST(Draw, Gradients) {
    // 8 bits, top to bottom, 5 rows from 0 to 4; one row gives colour1.
    ZOKImage g(3, 5, 8);
    // Five rows have four steps between them, so each adds (4 - 0) / 4 = 1 and the last row
    // reaches colour2 exactly.
    g.Gradient(0, 0, 3, 5, 0, 4, 0);
    for (int y = 0; y < 5; y++)
        EXPECT_EQ(g.GetPixel(2, y), (unsigned)y);
    ZOKImage one(3, 5, 8);
    one.Gradient(0, 1, 3, 1, 9, 200, 0);
    EXPECT_EQ(Lit(one), Box(0, 1, 2, 1));
    EXPECT_EQ(one.GetPixel(1, 1), 9u);
    ZOKImage col(3, 5, 32);
    // In direction 1 the shading runs along x, so a single column has no room to step and stays at
    // colour1 for all five rows.
    col.Gradient(1, 0, 1, 5, 0x10, 0xF0, 1);
    EXPECT_EQ(col.GetPixel(1, 3), 0xFF000010u);

    // Equal colours draw a rectangle whatever the direction or mode; different ones need normal mode and 0/1.
    ZOKImage eq(4, 4, 8), bad(4, 4, 8);
    eq.Gradient(0, 0, 2, 2, 5, 5, 7);
    EXPECT_EQ(Lit(eq), Box(0, 0, 1, 1));
    bad.Gradient(0, 0, 4, 4, 1, 9, 7);
    bad.Gradient(0, 0, 4, 4, 1, 9, 0, ZOKImage::DRAW_XOR);
    EXPECT_TRUE(Lit(bad).empty());

    // Left to right with the left half clipped: colour1 sits at the clip edge.
    ZOKImage h(10, 1, 8);
    h.SetClipping(5, 0, 9, 0);
    // The step comes from the 5 visible columns: (14 - 10) / 4 = 1, so column 5 holds 10 and
    // column 9 holds 14. Shading over all 10 columns would already give 12 at column 5.
    h.Gradient(0, 0, 10, 1, 10, 14, 1);
    for (int x = 5; x < 10; x++)
        EXPECT_EQ(h.GetPixel(x, 0), (unsigned)(x + 5)) << x;
    EXPECT_EQ(h.GetPixel(4, 0), 0u);

    // Channels are shaded one by one; 32-bit pixels get 0xFF on top.
    ZOKImage c(1, 3, 32);
    // The middle row starts from 255.5 and 0.5 and moves by 127.5, so both channels reach 128,
    // which is 0x80.
    c.Gradient(0, 0, 1, 3, 0x000000FF, 0x00FF0000, 0);
    EXPECT_EQ(c.GetPixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(c.GetPixel(0, 1), 0xFF800080u);
    EXPECT_EQ(c.GetPixel(0, 2), 0xFFFF0000u);
    ZOKImage c24(1, 2, 24);
    c24.Gradient(0, 0, 1, 2, 0x000000FF, 0x00FF0000, 0);
    // Byte 0 is the low channel of the first row. Byte 5 is the high channel of the second, as
    // each row here is three bytes.
    EXPECT_EQ(c24.pixels[0], 0xFF);
    EXPECT_EQ(c24.pixels[5], 0xFF);
}

TEST(Draw, GradientsStepInSinglePrecision) {
    // Long gradients, where a float running sum drifts away from the exact values (and from a double one).
    struct Case {
        unsigned bpp;
        int direction;
        unsigned colour1, colour2, n;
    } cases[] = {
        {8, 0, 10, 200, 3001},
        {8, 1, 255, 0, 997},
        {32, 1, 0x000A00FF, 0x00C8FF00, 3001},
        {24, 0, 0x00000000, 0x00FF10FF, 32767},
    };
    for (const Case& c : cases) {
        // The image is a single line of n pixels along the gradient, so n is also the length that
        // sets the step.
        unsigned w = c.direction ? c.n : 1, h = c.direction ? 1 : c.n;
        ZOKImage im(w, h, c.bpp);
        im.Gradient(0, 0, w, h, c.colour1, c.colour2, c.direction);
        int channels = c.bpp == 8 ? 1 : 3;
        float value[3], step[3];
        for (int k = 0; k < channels; k++) {
            long long c1 = channels == 1 ? c.colour1 : (c.colour1 >> (8 * k)) & 0xFF;
            long long c2 = channels == 1 ? c.colour2 : (c.colour2 >> (8 * k)) & 0xFF;
            // The added half turns the later truncation to an integer into rounding to the nearest
            // value.
            value[k] = (float)c1 + 0.5f;
            step[k] = (float)(c2 - c1) / (float)(c.n - 1);
        }
        for (unsigned i = 0; i < c.n; i++) {
            unsigned expect = channels == 1 ? (unsigned)(long long)value[0] & 0xFF : 0xFF000000u;
            for (int k = 0; channels == 3 && k < 3; k++)
                expect += (unsigned)(long long)value[k] << (8 * k);
            // The expected value must be summed in float in the same way. Computing start + i *
            // step would be closer to the true value, but would not follow the rounding that
            // builds up over thousands of additions.
            for (int k = 0; k < channels; k++)
                value[k] += step[k];
            unsigned got = c.direction ? im.GetPixel((int)i, 0) : im.GetPixel(0, (int)i);
            if (c.bpp == 24) got = (got >> 16 | (got & 0xFF00) | (got & 0xFF) << 16) | 0xFF000000u;  // GetPixel's order
            // ASSERT stops at the first wrong pixel; once a sum is off, the thousands after it
            // would probably fail as well.
            ASSERT_EQ(got, expect) << c.bpp << " bpp, step " << i;
        }
    }
}

// A circle of radius 0 is its centre, but a disk of radius 0 is empty, because its spans are 2 *
// radius long. Negative radii draw nothing in either.
TEST(Draw, SmallCirclesAndDisks) {
    ZOKImage c0(20, 20, 8), c1(20, 20, 8), d0(20, 20, 8), d1(20, 20, 8);
    c0.Circle(10, 10, 0, 1);
    c1.Circle(10, 10, 1, 1);
    d0.Disk(10, 10, 0, 1);
    d1.Disk(10, 10, 1, 1);
    EXPECT_EQ(Lit(c0), Points({{10, 10}}));
    EXPECT_EQ(Lit(c1), Points({{10, 11}, {10, 9}, {11, 10}, {9, 10}}));
    EXPECT_TRUE(Lit(d0).empty());
    EXPECT_EQ(Lit(d1), Points({{9, 10}, {10, 10}}));
    ZOKImage neg(20, 20, 8);
    neg.Circle(10, 10, -3, 1);
    neg.Disk(10, 10, -3, 1);
    EXPECT_TRUE(Lit(neg).empty());
}

// With centre 64 and radii up to 60 nothing is clipped. A pixel hit twice in XOR mode goes dark
// again, so equal sets for the XOR and normal outlines mean that no pixel was lost that way.
TEST(Draw, CircleOutlineHitsEveryPixelOnce) {
    for (int r = 0; r <= 60; r++) {
        ZOKImage x(130, 130, 8), n(130, 130, 8), ref(130, 130, 8);
        x.Circle(64, 64, r, 1, ZOKImage::DRAW_XOR);
        n.Circle(64, 64, r, 1);
        ReferenceCircle(ref, 64, 64, r, false);
        EXPECT_EQ(Lit(x), Lit(n)) << r;
        EXPECT_EQ(Lit(n), Lit(ref)) << r;
        ZOKImage dx(130, 130, 8), dref(130, 130, 8);
        // The disk is compared in XOR mode with a reference that toggles the same bit, so rows
        // filled twice, or left out, show up.
        dx.Disk(64, 64, r, 1, ZOKImage::DRAW_XOR);
        ReferenceCircle(dref, 64, 64, r, true);
        EXPECT_EQ(Bytes(dx), Bytes(dref)) << r;
    }
}

TEST(Draw, LargeRadiiMatchThePlainLoop) {
    // Above 65536 only the steps that can reach the clip are run; the result must be the plain loop's.
    const int R = 150000;
    struct Case {
        int xc, yc;
    } cases[] = {
        {50, R + 40},                                       // the top of the circle crosses the image
        {50, -R + 30},                                      // the bottom
        {R + 60, 40},                                       // the left side
        {-R + 20, 50},                                      // the right side
        {(int)(-R * 0.7071) + 50, (int)(R * 0.7071) + 40},  // around 45 degrees
        {(int)(R * 0.7071) + 50, (int)(-R * 0.7071) + 40},
        {50, 40},  // the image lies inside
    };
    // The reference walks the full octant, about 106000 steps at this radius, which is still
    // quick. XOR mode makes a step that is run twice near the start or end of the shortened range
    // visible as a hole.
    for (const Case& c : cases) {
        for (bool disk : {false, true}) {
            ZOKImage im(100, 80, 8), ref(100, 80, 8);
            if (disk) {
                im.Disk(c.xc, c.yc, R, 1, ZOKImage::DRAW_XOR);
            } else {
                im.Circle(c.xc, c.yc, R, 1, ZOKImage::DRAW_XOR);
            }
            ReferenceCircle(ref, c.xc, c.yc, R, disk);
            EXPECT_EQ(Bytes(im), Bytes(ref)) << c.xc << "," << c.yc << (disk ? " disk" : " circle");
        }
    }
}

// At these radii a full walk would take hundreds of millions of steps or more, so the results are
// checked by geometry instead of against a reference.
TEST(Draw, HugeRadiiFinishAndStayOnTheCircle) {
    ZOKImage disk(64, 48, 8);
    disk.Disk(30, 20, INT_MAX, 1);
    // The size equals the pixel count of the image, so the disk has covered all of it.
    EXPECT_EQ(Lit(disk).size(), 64u * 48u);

    const i64 R = 1000000000;
    ZOKImage arc(100, 80, 8);
    arc.Circle(50, (int)(-R + 10), (int)R, 1);
    Points lit = Lit(arc);
    // The centre is at y = -R + 10, so the lowest point of the circle is (50, 10).
    EXPECT_TRUE(lit.count({50, 10}));
    for (auto p : lit) {
        i64 dx = p.first - 50, dy = p.second + R - 10;
        i64 dist2 = dx * dx + dy * dy;
        // Every lit pixel must lie within one pixel of the true radius. The squares are near 10^18
        // and fit in 64 bits.
        EXPECT_GE(dist2, (R - 1) * (R - 1));
        EXPECT_LE(dist2, (R + 1) * (R + 1));
    }
    ZOKImage far(10, 10, 8);
    // INT_MIN + INT_MAX is -1, so this circle ends one pixel short of the image. The disk's right
    // edge, INT_MAX + 5, would wrap in an int.
    far.Circle(INT_MIN, INT_MIN, INT_MAX, 1);
    far.Disk(INT_MAX, INT_MAX, 5, 1);
    EXPECT_TRUE(Lit(far).empty());
}

// One image has no width and the others have depths of 0 and 10, which are not pixel formats the
// drawing knows. Each call must return without touching memory.
TEST(Draw, ImagesWithoutPixelsOrDepthAreLeftAlone) {
    ZOKImage empty(0, 10, 8), odd(10, 10, 0), ten(10, 10, 10);
    for (ZOKImage* im : {&empty, &odd, &ten}) {
        im->HLine(0, 0, 5, 1);
        im->VLine(0, 0, 5, 1);
        im->Line(0, 0, 9, 9, 1);
        im->Frame(0, 0, 5, 5, 1);
        im->Rectangle(0, 0, 5, 5, 1);
        im->Gradient(0, 0, 5, 5, 1, 2, 0);
        im->Circle(5, 5, 3, 1);
        im->Disk(5, 5, 3, 1);
    }
    EXPECT_EQ(empty.pixels, nullptr);
}

namespace {

// Plain per-pixel references written from the drawing rules: every pixel clipped on its own and stored with
// FastPut or FastXor, so they fix the bytes at every depth and in both modes.
struct Ref {
    // The image is borrowed and must outlive this object. Its clip is read at every pixel, so a
    // later SetClipping takes effect at once.
    ZOKImage& im;
    unsigned colour;
    ZOKImage::DrawMode mode;

    void Plot(i64 x, i64 y) const {
        // The clip is the only bounds check, so it must lie inside the image; the offset is formed
        // after it, when the coordinates are known not to be negative.
        if (x < im.clipx1 || x > im.clipx2 || y < im.clipy1 || y > im.clipy2) return;
        unsigned offset = (unsigned)(y * im.pitch + x * im.BytesPerPixel());
        if (mode != ZOKImage::DRAW_NORMAL) {
            im.FastXor(offset, colour);
        } else {
            im.FastPut(offset, colour);
        }
    }
    // Spans only visit the part that can meet the clip, so that far and long ones stay quick.
    void HLine(i64 x, i64 y, i64 n) const {
        for (i64 px = std::max<i64>(x, im.clipx1); px < x + n && px <= im.clipx2; px++)
            Plot(px, y);
    }
    void VLine(i64 x, i64 y, i64 n) const {
        for (i64 py = std::max<i64>(y, im.clipy1); py < y + n && py <= im.clipy2; py++)
            Plot(x, py);
    }
    // Walks every step, including those outside the clip, so it suits lines of moderate length
    // such as the random ones below.
    void Line(i64 x1, i64 y1, i64 x2, i64 y2) const {
        i64 dx = x2 - x1, dy = y2 - y1, sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
        i64 nx = std::llabs(dx) + 1, ny = std::llabs(dy) + 1, acc = 0, x = x1, y = y1;
        if (nx >= ny) {
            for (i64 i = 0; i < nx; i++, x += sx) {
                Plot(x, y);
                acc += ny;
                if (acc >= nx) acc -= nx, y += sy;
            }
        } else {
            for (i64 i = 0; i < ny; i++, y += sy) {
                Plot(x, y);
                acc += nx;
                if (acc >= ny) acc -= ny, x += sx;
            }
        }
    }
    // The sides skip the two corner rows. Height 1 makes h - 2 negative, so no side is drawn but
    // the row is drawn twice; width 1 draws both sides in the same column. In XOR mode these
    // double hits cancel, and the tested code must do the same.
    void Frame(i64 x, i64 y, i64 w, i64 h) const {
        if (w == 0 || h == 0) return;
        HLine(x, y, w);
        HLine(x, y + h - 1, w);
        VLine(x, y + 1, h - 2);
        VLine(x + w - 1, y + 1, h - 2);
    }
    void Rectangle(i64 x, i64 y, i64 w, i64 h) const {
        for (i64 py = std::max<i64>(y, im.clipy1); py < y + h && py <= im.clipy2; py++)
            HLine(x, py, w);
    }
    void Gradient(i64 x, i64 y, i64 w, i64 h, unsigned c1, unsigned c2, int direction) const {
        // This comes before the mode and direction check, so equal colours draw a rectangle even
        // in XOR mode or with direction 2.
        if (c1 == c2) {
            Ref{im, c1, mode}.Rectangle(x, y, w, h);
            return;
        }
        if (mode != ZOKImage::DRAW_NORMAL || (direction != 0 && direction != 1)) return;
        i64 x1 = std::max<i64>(x, im.clipx1), x2 = std::min<i64>(x + w - 1, im.clipx2);
        i64 y1 = std::max<i64>(y, im.clipy1), y2 = std::min<i64>(y + h - 1, im.clipy2);
        if (x1 > x2 || y1 > y2) return;
        // The number of steps comes from the clipped extent, so colour1 falls on the first visible
        // row or column and not on the first requested one.
        i64 n = direction == 0 ? y2 - y1 + 1 : x2 - x1 + 1;
        // At 8 bits the whole colour is shaded as one number; at the other depths its three low
        // bytes are shaded separately.
        int channels = im.bpp == 8 ? 1 : 3;
        float value[3], step[3];
        for (int k = 0; k < channels; k++) {
            i64 a = channels == 1 ? c1 : (c1 >> (8 * k)) & 0xFF, b = channels == 1 ? c2 : (c2 >> (8 * k)) & 0xFF;
            value[k] = (float)a + 0.5f;
            // A single row or column has no interval to divide by and keeps colour1.
            step[k] = n > 1 ? (float)(b - a) / (float)(n - 1) : 0.0f;
        }
        for (i64 i = 0; i < n; i++) {
            unsigned c = channels == 1 ? (unsigned)(i64)value[0] : 0xFF000000u;
            for (int k = 0; channels == 3 && k < 3; k++)
                c += (unsigned)(i64)value[k] << (8 * k);
            for (int k = 0; k < channels; k++)
                value[k] += step[k];
            Ref line{im, c, ZOKImage::DRAW_NORMAL};
            if (direction == 0) {
                line.HLine(x1, y1 + i, x2 - x1 + 1);
            } else {
                line.VLine(x1 + i, y1, y2 - y1 + 1);
            }
        }
    }
    // Unlike ReferenceCircle, this one honours the clip, depth and mode of the image. The guards
    // against repeated points are needed for the same reason: a second XOR would undo the first.
    void Circle(i64 xc, i64 yc, i64 r, bool disk) const {
        if (r < 0) return;
        i64 x = 0, y = r, d = 1 - r, dE = 3, dSE = 5 - 2 * r;
        while (x <= y) {
            if (disk) {
                HLine(xc - y, yc - x, 2 * y);
                if (x != 0) HLine(xc - y, yc + x, 2 * y);
            } else {
                Plot(xc + x, yc + y);
                if (x != 0) Plot(xc - x, yc + y);
                if (y != 0) Plot(xc + x, yc - y);
                if (x != 0 && y != 0) Plot(xc - x, yc - y);
                if (x != y) {
                    Plot(xc + y, yc + x);
                    if (x != 0) Plot(xc + y, yc - x);
                    if (y != 0) Plot(xc - y, yc + x);
                    if (x != 0 && y != 0) Plot(xc - y, yc - x);
                }
            }
            if (d < 0) {
                d += dE, dE += 2, dSE += 2;
            } else {
                if (disk && x != y) {
                    HLine(xc - x, yc - y, 2 * x);
                    if (y != 0) HLine(xc - x, yc + y, 2 * x);
                }
                d += dSE, dE += 2, dSE += 4, y--;
            }
            x++;
        }
    }
};

struct Rng {
    unsigned s;
    unsigned Next() {
        // The multiplication wraps modulo 2^32. The low bits of such a generator repeat after
        // short periods, so they are dropped and 24 bits are returned.
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
    /** A value in [lo, hi]. */
    int In(int lo, int hi) { return lo + (int)(Next() % (unsigned)(hi - lo + 1)); }
    unsigned Colour() { return Next() << 8 ^ Next(); }
};

}  // namespace

TEST(Draw, RandomShapesMatchPerPixelReferenceAtEveryDepthAndMode) {
    const ZOKImage::DrawMode modes[] = {ZOKImage::DRAW_NORMAL, ZOKImage::DRAW_XOR};
    const char* names[] = {"HLine", "VLine", "Line", "Frame", "Rectangle", "Gradient", "Circle", "Disk"};
    // All shapes draw from one fixed sequence, so failures repeat from run to run. Adding or
    // removing a draw anywhere changes every case after it.
    Rng rng{2024};
    for (unsigned bpp : {8u, 15u, 16u, 24u, 32u}) {
        for (ZOKImage::DrawMode mode : modes) {
            for (int shape = 0; shape < 8; shape++) {
                for (int round = 0; round < 60; round++) {
                    unsigned w = (unsigned)rng.In(1, 70), h = (unsigned)rng.In(1, 50);
                    ZOKImage im(w, h, bpp), ref(w, h, bpp);
                    // Both images get the same random bytes, so XOR works on varied pixels and an
                    // unwanted write is likely to show.
                    for (size_t i = 0; i < (size_t)im.pitch * h; i++)
                        im.pixels[i] = ref.pixels[i] = (unsigned char)rng.Next();
                    // About half of the rounds set a clip. Its corners may lie outside the image
                    // or in reverse order, so empty clips come up too.
                    if (rng.Next() % 2) {
                        int cx1 = rng.In(-5, (int)w), cy1 = rng.In(-5, (int)h);
                        int cx2 = rng.In(-5, (int)w + 5), cy2 = rng.In(-5, (int)h + 5);
                        im.SetClipping(cx1, cy1, cx2, cy2);
                        ref.SetClipping(cx1, cy1, cx2, cy2);
                    }
                    // Mostly near the image; sometimes far away, so long lines and spans are cut.
                    int reach = rng.Next() % 5 == 0 ? 100000 : 40;
                    int x1 = rng.In(-reach, (int)w + reach), y1 = rng.In(-reach, (int)h + reach);
                    int x2 = rng.In(-reach, (int)w + reach), y2 = rng.In(-reach, (int)h + reach);
                    // Lengths may be 0, and the radius below may be -1, so the cases that draw
                    // nothing are part of the mix.
                    unsigned len = (unsigned)rng.In(0, 2 * reach + 80), len2 = (unsigned)rng.In(0, 2 * reach + 60);
                    int radius = rng.In(-1, reach == 40 ? 60 : 300);
                    // Colour 0 comes up often, and one round in eight makes both colours equal to
                    // reach the rectangle branch of the gradient. Direction 2 below reaches the
                    // branch that refuses to draw.
                    unsigned c = rng.Next() % 4 == 0 ? 0 : rng.Colour(), c2 = rng.Next() % 8 == 0 ? c : rng.Colour();
                    int direction = rng.Next() % 8 == 0 ? 2 : (int)(rng.Next() % 2);
                    Ref r{ref, c, mode};
                    // The case numbers must stay in step with the names array, which labels a
                    // failure; the default branch is shape 7, the disk.
                    switch (shape) {
                        case 0:
                            im.HLine(x1, y1, len, c, mode);
                            r.HLine(x1, y1, len);
                            break;
                        case 1:
                            im.VLine(x1, y1, len, c, mode);
                            r.VLine(x1, y1, len);
                            break;
                        case 2:
                            im.Line(x1, y1, x2, y2, c, mode);
                            r.Line(x1, y1, x2, y2);
                            break;
                        case 3:
                            im.Frame(x1, y1, len, len2, c, mode);
                            r.Frame(x1, y1, len, len2);
                            break;
                        case 4:
                            im.Rectangle(x1, y1, len, len2, c, mode);
                            r.Rectangle(x1, y1, len, len2);
                            break;
                        case 5:
                            im.Gradient(x1, y1, len, len2, c, c2, direction, mode);
                            r.Gradient(x1, y1, len, len2, c, c2, direction);
                            break;
                        case 6:
                            im.Circle(x1, y1, radius, c, mode);
                            r.Circle(x1, y1, radius, false);
                            break;
                        default:
                            im.Disk(x1, y1, radius, c, mode);
                            r.Circle(x1, y1, radius, true);
                            break;
                    }
                    // Stops at the first mismatch and prints all the inputs, enough to repeat that
                    // one call by hand.
                    ASSERT_EQ(Bytes(im), Bytes(ref))
                        << names[shape] << " at " << bpp << " bpp, mode " << mode << ", round " << round << ": " << x1
                        << "," << y1 << " " << x2 << "," << y2 << " len " << len << "x" << len2 << " r " << radius
                        << " colour " << std::hex << c << " " << c2 << std::dec << " dir " << direction << " image "
                        << w << "x" << h << " clip " << im.clipx1 << "-" << im.clipx2 << "," << im.clipy1 << "-"
                        << im.clipy2;
                }
            }
        }
    }
}

TEST(Draw, LargeCirclesMatchPerPixelReferenceAtEveryDepth) {
    // Above the plain radius the loop starts part way round the circle; its byte offsets must still land right.
    const int R = 90000;
    const int at[][2] = {{50, R + 30}, {-R + 20, 40}, {(int)(R * 0.7071) + 50, (int)(-R * 0.7071) + 40}};
    for (unsigned bpp : {8u, 15u, 16u, 24u, 32u}) {
        for (ZOKImage::DrawMode mode : {ZOKImage::DRAW_NORMAL, ZOKImage::DRAW_XOR}) {
            for (const auto& c : at) {
                for (bool disk : {false, true}) {
                    ZOKImage im(100, 80, bpp), ref(100, 80, bpp);
                    // The clip is narrower than the image, so drawing cannot pass by merely
                    // stopping at the image edges, and the first visible column is not byte 0 of a
                    // row.
                    im.SetClipping(3, 2, 90, 77);
                    ref.SetClipping(3, 2, 90, 77);
                    if (disk) {
                        im.Disk(c[0], c[1], R, 0x00A1B2C3, mode);
                    } else {
                        im.Circle(c[0], c[1], R, 0x00A1B2C3, mode);
                    }
                    // The four bytes of this colour all differ, so a channel written one byte off
                    // cannot match by chance at 24 or 32 bits.
                    Ref{ref, 0x00A1B2C3, mode}.Circle(c[0], c[1], R, disk);
                    EXPECT_EQ(Bytes(im), Bytes(ref))
                        << bpp << " bpp, mode " << mode << ", " << c[0] << "," << c[1] << (disk ? " disk" : " circle");
                }
            }
        }
    }
}

// Any non-zero mode draws by XOR, and so restores the pixels when drawn twice.
TEST(Draw, AnyNonZeroModeIsXor) {
    for (unsigned bpp : {8u, 16u, 24u, 32u}) {
        ZOKImage xored(16, 4, bpp), odd(16, 4, bpp);
        xored.Rectangle(0, 0, 16, 4, 0x123456);
        odd.Rectangle(0, 0, 16, 4, 0x123456);
        xored.HLine(2, 1, 10, 0x0F0F0F, ZOKImage::DRAW_XOR);
        // The value 5 is no named mode, and the result must equal that of DRAW_XOR byte for byte.
        odd.HLine(2, 1, 10, 0x0F0F0F, static_cast<ZOKImage::DrawMode>(5));
        EXPECT_EQ(0, memcmp(xored.pixels, odd.pixels, xored.pitch * 4)) << bpp;
        // A different non-zero value undoes the draw made with 5, so the image must match one that
        // never had the line.
        odd.HLine(2, 1, 10, 0x0F0F0F, static_cast<ZOKImage::DrawMode>(-7));
        ZOKImage plain(16, 4, bpp);
        plain.Rectangle(0, 0, 16, 4, 0x123456);
        EXPECT_EQ(0, memcmp(plain.pixels, odd.pixels, plain.pitch * 4)) << bpp;
    }
}
