/*
 * Drives ZOKScreen on an SDL surface under the headless driver and checks its pixels, palettes and
 * files. Most drawing tests make the same call on the screen and on a ZOKImage of equal size,
 * depth and clip, then compare the two, so ZOKImage is the yardstick; smaller tests pin values
 * worked out by hand. Palette, refresh, icon and cursor tests read what the sdltest wrappers
 * recorded, and clear the record where earlier calls would count. At 24 bits a pixel is stored low
 * byte first but GetPixel returns the first byte highest, so expected values there are reversed.
 */
#include <algorithm>
#include <memory>

#include "../image/imagetest.h"
#include "../testutil.h"
#include "ZOKFile.h"
#include "screentest.h"

using sdltest::Seen;

namespace {

// FastPut takes an offset in bytes, so the row is found by pitch, which may exceed the width in
// bytes. At 16 bits, pixel (3, 1) lies at pitch + 6. Coordinates are not checked here and must lie
// in the image.
void Put(ZOKImage& im, unsigned x, unsigned y, unsigned colour) {
    im.FastPut(y * im.pitch + x * im.BytesPerPixel(), colour);
}

// Tests on Screen choose their own depth, while those on ScreenDepth run once for each depth
// listed at the end of the file.
class Screen : public sdltest::ScreenTest {};
class ScreenDepth : public sdltest::ScreenTest, public ::testing::WithParamInterface<unsigned> {};

TEST_F(Screen, EverythingIsInertBeforeInit) {
    // The object exists but has no surface, since neither Init nor Open has run. Drawing calls
    // must do nothing, and queries must answer 0, null or false.
    screen = ZOKScreen::Singleton();
    ZOKImage img(4, 4, 32);
    ZOKPal pal(16);
    screen->PutPixel(0, 0, 1);
    screen->HLine(0, 0, 10, 1);
    screen->VLine(0, 0, 10, 1);
    screen->Frame(0, 0, 4, 4, 1);
    screen->MoveInside(0, 0, 4, 4, 1, 1);
    screen->CopyImage(0, 0, &img, 0, 0, 4, 4);
    screen->TCopyImage(0, 0, 0, &img, 0, 0, 4, 4);
    screen->SetClipping(0, 0, 3, 3);
    screen->SetPalette(&pal, 0, 16);
    screen->ReplacePalette(&pal);
    screen->FadeIn(&pal, 4);
    screen->FadeOut(4);
    screen->Refresh(0, 0, 4, 4);
    screen->Flip();
    screen->BlackOut();
    screen->SetNames("t", nullptr);
    screen->SetIcon(&img, false, 0);
    screen->FastPut(0, 1);
    screen->FastXor(0, 1);
    EXPECT_EQ(screen->GetPixel(0, 0), 0u);
    EXPECT_EQ(screen->GetPalette(), nullptr);
    EXPECT_EQ(screen->ScreenFormat(&img), nullptr);
    EXPECT_FALSE(screen->Resize(10, 10));
    EXPECT_FALSE(screen->BMPScreenshot("/tmp/never"));
    // Empty records show that no palette, update or icon call got through to SDL, though the
    // palette and image passed were usable.
    EXPECT_TRUE(Seen().palettes.empty());
    EXPECT_TRUE(Seen().updates.empty());
    EXPECT_TRUE(Seen().icons.empty());
}

TEST_F(Screen, FullScreenIsNeverResizable) {
    screen = ZOKScreen::Singleton();
    ASSERT_TRUE(screen->Init(64, 48, SDL_FULLSCREEN | SDL_RESIZABLE, 8));
    // Equality, not a bit test: the resizable flag must be gone and nothing else added.
    EXPECT_EQ(Seen().videoFlags.back(), (Uint32)SDL_FULLSCREEN);
    EXPECT_FALSE(screen->Resize(80, 60));
    ASSERT_TRUE(screen->Init(64, 48, SDL_SWSURFACE, 8));
    EXPECT_FALSE(screen->Resize(80, 60));  // not resizable either
    // The refused Resize left the old surface in place.
    EXPECT_EQ(S()->w, 64);
    // The one refusal: SDL cannot set the mode.
    EXPECT_FALSE(screen->Init(64, 48, SDL_SWSURFACE, 77));
    // A failed Init does not fall back to the previous mode: the surface from the Init before is
    // gone too.
    EXPECT_EQ(screen->Surface(), nullptr);
}

TEST_F(Screen, CursorIsTriedAgainWhileTheDriverHasNone) {
    screen = ZOKScreen::Singleton();
    ASSERT_TRUE(screen->Init(64, 48, 0, 8));
    ASSERT_TRUE(screen->Init(64, 48, 0, 8));
    // Made once and kept, or tried again by each Init while the driver cannot make one.
    EXPECT_EQ(Seen().cursors, Seen().cursorMade ? 1 : 2);
    // A 16 by 16 cursor at one bit a pixel takes 2 bytes a row, 32 in all, so row 11 is bytes 22
    // and 23.
    ASSERT_EQ(Seen().cursorData.size(), 32u);
    // Row 11 is the arrow's base; every row's mask covers its data.
    EXPECT_EQ(Seen().cursorData[22], 0x8F);
    EXPECT_EQ(Seen().cursorData[23], 0xF0);
    EXPECT_EQ(Seen().cursorMask[22], 0xFF);
    EXPECT_EQ(Seen().cursorMask[23], 0xF0);
    // To SDL, a data bit without its mask bit means an inverted pixel, which the arrow must not
    // contain.
    for (size_t i = 0; i < 32; i++)
        EXPECT_EQ(Seen().cursorData[i] & ~Seen().cursorMask[i], 0) << i;
}

TEST_P(ScreenDepth, PixelsReadAndWrittenInsideTheClip) {
    const unsigned bpp = GetParam();
    Open(bpp);
    // A shift by 32 would be undefined, so 32 bits is handled apart; 24 gives 0xFFFFFF and 8 gives
    // 0xFF.
    const unsigned mask = bpp == 32 ? ~0u : (1u << bpp) - 1;
    screen->PutPixel(5, 47, 0x89ABCDEF);
    // The colour is cut to the depth: 0xEF at 8 bits, 0xCDEF at 16. At 24 bits the bytes EF CD AB
    // are stored and read back with the first one highest.
    EXPECT_EQ(screen->GetPixel(5, 47), bpp == 24 ? 0xEFCDABu : 0x89ABCDEFu & mask);
    for (auto xy : {std::pair<int, int>{5, 48}, {-1, 0}, {64, 0}, {0, -1}})
        EXPECT_EQ(screen->GetPixel(xy.first, xy.second), 0u);
    // Corners far outside are cut to the screen, not wrapped by SDL's 16-bit rectangle; wholly outside clips all.
    for (int x1 : {-70000, 0}) {
        // From column 0 to 65545 is 65546 columns, which 16 bits would turn into 10.
        screen->SetClipping(x1, -5, 65545, 100000);
        EXPECT_EQ(S()->clip_rect.x, 0);
        EXPECT_EQ(S()->clip_rect.y, 0);
        EXPECT_EQ(S()->clip_rect.w, S()->w);
        EXPECT_EQ(S()->clip_rect.h, S()->h);
    }
    screen->SetClipping(70000, 0, 80000, 10);
    EXPECT_EQ(S()->clip_rect.w, 0);
    // Columns 10 to 20 are 11 and rows 10 to 30 are 21, as both ends count.
    screen->SetClipping(20, 30, 10, 10);  // corners in any order, both inclusive
    EXPECT_EQ(S()->clip_rect.x, 10);
    EXPECT_EQ(S()->clip_rect.w, 11);
    EXPECT_EQ(S()->clip_rect.h, 21);
    // The first three points lie one pixel outside the clip, on the left, right and bottom; the
    // next two are its corners and must be drawn.
    screen->PutPixel(9, 15, 7);
    screen->PutPixel(21, 15, 7);
    screen->PutPixel(15, 31, 7);
    screen->PutPixel(10, 30, 7);
    screen->XorPixel(20, 10, 0xFF);
    EXPECT_EQ(screen->GetPixel(9, 15), 0u);  // outside the clip; still readable
    EXPECT_EQ(screen->GetPixel(21, 15), 0u);
    EXPECT_EQ(screen->GetPixel(15, 31), 0u);
    // At 24 bits the 7 goes into the first byte, which GetPixel returns as the highest.
    EXPECT_EQ(screen->GetPixel(10, 30), bpp == 24 ? 0x070000u : 7u);
    // The pixel was 0, so XOR with 0xFF leaves 0xFF at 8 bits; at wider depths the whole pixel is
    // inverted and equals the mask.
    EXPECT_EQ(screen->GetPixel(20, 10), bpp == 8 ? 0xFFu : mask);
}

TEST_F(Screen, ThreeBytePixelsStoreTheLowByteFirst) {
    Open(24);
    screen->PutPixel(1, 1, 0x112233);
    // Pixel 1 of a row starts 3 bytes in.
    const unsigned char* p = Row(1) + 3;
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[1], 0x22);
    EXPECT_EQ(p[2], 0x11);
    // Writing and reading use opposite byte orders at this depth, so a value does not come back as
    // it was put.
    EXPECT_EQ(screen->GetPixel(1, 1), 0x332211u);
}

/** Lines, frames and rectangles of every kind, drawn on the screen and on an image of the same depth and clip. */
TEST_P(ScreenDepth, LinesFramesAndRectanglesDrawAsOnImages) {
    const unsigned bpp = GetParam();
    Open(bpp);
    ZOKImage ref(64, 48, bpp);
    // The comparisons need the screen and ref to start out equal, which Scribble sees to.
    Scribble(ref);
    // For lines, a is the length and b is unused; for frames and rectangles they are width and
    // height. The mode number is cast to both classes' DrawMode, so the two enums must number
    // their modes alike.
    struct Op {
        char kind;
        int x, y;
        unsigned a, b, colour;
        int mode;
    };
    // The cases start left of or above the screen, run past its far edges, or lie just off it at
    // column 64 or row 48. Lengths of 0xFFFFFFFF catch 32-bit sums that wrap: 60 + 0xFFFFFFFF
    // would come out as 59. Frames of one pixel, and of no width or no height, are included as
    // well.
    const Op ops[] = {
        {'h', -5, 3, 20, 0, 0x00000000, 0},
        {'h', 10, 4, 100, 0, 0x00123456, 0},
        {'h', 60, 5, 0xFFFFFFFF, 0, 0x77, 0},
        {'h', -100, 6, 0xFFFFFFFF, 0, 0xABCDEF01, 1},
        {'h', 3, 47, 9, 0, 0x55, 1},
        {'h', 3, 48, 9, 0, 0x55, 0},
        {'h', 70, 7, 9, 0, 0x55, 0},
        {'v', 2, -5, 20, 0, 0x00FEDCBA, 0},
        {'v', 63, 40, 0xFFFFFFFF, 0, 1, 1},
        {'v', 64, 0, 10, 0, 1, 0},
        {'v', 7, 0, 48, 0, 0x0F0F0F0F, 1},
        {'f', 5, 5, 30, 20, 0x0000FF00, 0},
        {'f', -3, -3, 80, 60, 0x3C, 1},
        {'f', 8, 8, 1, 1, 0x99, 0},
        {'f', 9, 9, 4, 2, 0x99, 1},
        {'f', 30, 30, 0, 5, 0x99, 0},
        {'f', 31, 31, 5, 0, 0x99, 0},
        {'r', -4, -4, 30, 20, 0x00ABCDEF, 0},
        {'r', 10, 20, 64, 100, 0x5A, 1},
        {'r', 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0x01020304, 0},
        {'r', 50, 50, 3, 3, 1, 0},
    };
    // The second pass repeats the operations under a clip, on top of what the first pass drew.
    for (int clipped = 0; clipped < 2; clipped++) {
        if (clipped) {
            screen->SetClipping(4, 6, 50, 40);
            ref.SetClipping(4, 6, 50, 40);
        }
        for (const Op& op : ops) {
            if (op.kind == 'h') {
                screen->HLine(op.x, op.y, op.a, op.colour, (ZOKScreen::DrawMode)op.mode);
                ref.HLine(op.x, op.y, op.a, op.colour, (ZOKImage::DrawMode)op.mode);
            } else if (op.kind == 'v') {
                screen->VLine(op.x, op.y, op.a, op.colour, (ZOKScreen::DrawMode)op.mode);
                ref.VLine(op.x, op.y, op.a, op.colour, (ZOKImage::DrawMode)op.mode);
            } else if (op.kind == 'r') {
                screen->Rectangle(op.x, op.y, op.a, op.b, op.colour, (ZOKScreen::DrawMode)op.mode);
                ref.Rectangle(op.x, op.y, op.a, op.b, op.colour, (ZOKImage::DrawMode)op.mode);
            } else {
                screen->Frame(op.x, op.y, op.a, op.b, op.colour, (ZOKScreen::DrawMode)op.mode);
                ref.Frame(op.x, op.y, op.a, op.b, op.colour, (ZOKImage::DrawMode)op.mode);
            }
            // Compared after each operation, because the surfaces are not reset in between and a
            // later one could cover the difference.
            ASSERT_TRUE(SameAs(ref)) << op.kind << " " << op.x << "," << op.y << " clipped " << clipped;
        }
    }
}

/** Every pixel of a screen-sized fill takes the colour, whichever store the size chooses. */
TEST_P(ScreenDepth, LargeRectanglesFillEveryPixel) {
    const unsigned bpp = GetParam();
    Open(bpp, 1023, 1025);  // 2 or 4 MiB of 2- or 4-byte pixels; an odd number of them
    const unsigned colour = 0x89ABCDEF & (bpp == 32 ? ~0u : (1u << bpp) - 1);
    const unsigned got = bpp == 24 ? 0xEFCDABu : colour;  // GetPixel's order at 3 bytes
    struct Box {
        int x, y;
        unsigned w, h;
    };
    // The second box starts one pixel into each row, so its rows begin at another alignment than
    // the surface's. The third leaves rows 0 to 2 and 1003 to 1024 untouched, which shows a fill
    // that runs over at either end.
    for (const Box& b : {Box{0, 0, 1023, 1025}, Box{1, 0, 1022, 1025}, Box{0, 3, 1023, 1000}}) {
        // Cleared by SDL itself, so that pixels left by the box before cannot pass for this one's.
        SDL_FillRect(S(), nullptr, 0);
        screen->Rectangle(b.x, b.y, b.w, b.h, colour);
        for (int y = 0; y < 1025; y++)
            for (int x = 0; x < 1023; x++) {
                const bool inside = x >= b.x && x < b.x + (int)b.w && y >= b.y && y < b.y + (int)b.h;
                // ASSERT stops at the first wrong pixel; EXPECT could report about a million of
                // them.
                ASSERT_EQ(screen->GetPixel(x, y), inside ? got : 0u) << x << "," << y;
            }
    }
}

TEST_P(ScreenDepth, XorLinesAndFramesUndoThemselves) {
    const unsigned bpp = GetParam();
    Open(bpp);
    ZOKImage ref(64, 48, bpp);
    Scribble(ref, 5);
    screen->HLine(0, 2, 64, 0x01, ZOKScreen::DRAW_XOR);
    // 8-bit pixels take the colour's low byte; wider ones are inverted whatever the colour.
    for (unsigned x = 0; x < 64 * ref.BytesPerPixel(); x++)
        ASSERT_EQ(Row(2)[x], (unsigned char)(ref.pixels[2 * ref.pitch + x] ^ (bpp == 8 ? 0x01 : 0xFF))) << x;
    screen->HLine(0, 2, 64, 0x01, ZOKScreen::DRAW_XOR);
    screen->Frame(3, 4, 20, 10, 0x42, ZOKScreen::DRAW_XOR);
    screen->Frame(3, 4, 20, 10, 0x42, ZOKScreen::DRAW_XOR);
    // Nothing was drawn on ref, so equality means that each second XOR restored the starting
    // pixels.
    EXPECT_TRUE(SameAs(ref));
}

TEST_P(ScreenDepth, MoveInsideHandlesOverlapAndClipping) {
    const unsigned bpp = GetParam();
    Open(bpp);
    ZOKImage ref(64, 48, bpp);
    Scribble(ref, 9);
    struct Move {
        int x, y;
        unsigned w, h;
        int dx, dy;
    };
    // Each entry moves a w by h block from (x, y) to (dx, dy). The first two overlap by all but
    // one row, downwards and upwards, so a fixed copy order would spoil one of them. The others
    // overlap diagonally, start or land off the screen, exceed it in size, or move just the last
    // pixel.
    const Move moves[] = {{4, 4, 20, 10, 4, 5},
                          {4, 5, 20, 10, 4, 4},
                          {10, 10, 30, 30, 12, 9},
                          {-1, 0, 5, 5, 10, 10},
                          {0, 0, 5, 5, 64, 0},
                          {50, 40, 100, 100, -20, -30},
                          {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1, 1},
                          {63, 47, 1, 1, 0, 0}};
    for (int clipped = 0; clipped < 2; clipped++) {
        if (clipped) {
            screen->SetClipping(5, 5, 40, 30);
            ref.SetClipping(5, 5, 40, 30);
        }
        for (const Move& m : moves) {
            screen->MoveInside(m.x, m.y, m.w, m.h, m.dx, m.dy);
            ref.MoveInside(m.x, m.y, m.w, m.h, m.dx, m.dy);
            ASSERT_TRUE(SameAs(ref)) << m.x << "," << m.y << " to " << m.dx << "," << m.dy;
        }
    }
}

TEST_F(Screen, MoveOneRowDownShiftsTheBlock) {
    Open(8);
    for (int y = 0; y < 6; y++)
        screen->HLine(0, y, 8, (unsigned)(10 + y));
    // Rows 0 to 4 go to rows 1 to 5. Copying from the top down would overwrite each row before it
    // was read and spread the 10 of row 0 over the whole block.
    screen->MoveInside(0, 0, 8, 5, 0, 1);
    // Each row now has the value of the one above: row 5 was 15 and becomes 14.
    for (int y = 1; y < 6; y++)
        EXPECT_EQ(screen->GetPixel(3, y), (unsigned)(10 + y - 1)) << y;
    // Row 0 is a source but no destination, so it keeps its value.
    EXPECT_EQ(screen->GetPixel(3, 0), 10u);
}

TEST_P(ScreenDepth, CopiesFromImagesClipAsImageBlits) {
    const unsigned bpp = GetParam();
    Open(bpp);
    ZOKImage ref(64, 48, bpp), sprite(20, 12, bpp);
    Scribble(ref, 3);
    unsigned seed = 77;
    // A fixed seed gives the same sprite on each run. One bit of the generator turns roughly half
    // the bytes into 0xAB, the key's byte. At 32 bits a pixel is the key only if all four of its
    // bytes are 0xAB, so far fewer pixels match there than at 8 bits.
    for (unsigned i = 0; i < sprite.pitch * sprite.height; i++) {
        seed = seed * 1103515245u + 12345u;
        sprite.pixels[i] = (seed >> 20) & 1 ? 0xAB : (unsigned char)(seed >> 16);
    }
    sprite.SetClipping(2, 2, 3, 3);  // a source's own clip does not matter
    // With four equal bytes the key reads the same at any depth and in either byte order.
    const unsigned key = 0xABABABAB;
    struct Blit {
        int x, y, sx, sy;
        unsigned w, h;
    };
    // These cover destinations cut at each edge, sizes beyond the 20 by 12 sprite, a source
    // starting before column 0 and one starting past the last column. In the last entry x plus
    // width is 2147483648, one more than an int holds.
    const Blit blits[] = {{0, 0, 0, 0, 20, 12},
                          {-5, -3, 0, 0, 20, 12},
                          {55, 40, 0, 0, 20, 12},
                          {10, 10, 4, 3, 100, 100},
                          {10, 10, -1, 0, 5, 5},
                          {10, 10, 20, 0, 5, 5},
                          {64, 0, 0, 0, 5, 5},
                          {3, 3, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
                          {-2147483647, 5, 0, 0, 0xFFFFFFFF, 4}};
    for (int clipped = 0; clipped < 2; clipped++) {
        if (clipped) {
            screen->SetClipping(6, 4, 45, 33);
            ref.SetClipping(6, 4, 45, 33);
        }
        for (const Blit& b : blits) {
            screen->CopyImage(b.x, b.y, &sprite, b.sx, b.sy, b.w, b.h);
            ref.CopyImage(b.x, b.y, &sprite, b.sx, b.sy, b.w, b.h);
            ASSERT_TRUE(SameAs(ref)) << "copy " << b.x << "," << b.y;
            // The keyed copy is shifted by (7, 5), because laid exactly over the plain copy it
            // would change nothing and so prove nothing.
            screen->TCopyImage(b.x + 7, b.y + 5, key, &sprite, b.sx, b.sy, b.w, b.h);
            ref.TCopyImage(b.x + 7, b.y + 5, key, &sprite, b.sx, b.sy, b.w, b.h);
            ASSERT_TRUE(SameAs(ref)) << "keyed " << b.x << "," << b.y;
        }
    }
}

TEST_F(Screen, ThreeByteKeysTakeTheFirstByteLowest) {
    Open(24);
    ZOKImage sprite(2, 1, 24);
    // Taken with the first byte lowest, these pixels are 0x112233 and 0x665544 as keys. GetPixel
    // would call them 0x332211 and 0x445566.
    const unsigned char px[6] = {0x33, 0x22, 0x11, 0x44, 0x55, 0x66};
    memcpy(sprite.pixels, px, 6);
    screen->TCopyImage(0, 0, 0x112233, &sprite, 0, 0, 2, 1);
    // A key pixel is skipped, so the 0 of the fresh screen stays.
    EXPECT_EQ(screen->GetPixel(0, 0), 0u);  // the key
    EXPECT_EQ(screen->GetPixel(1, 0), 0x445566u);
    screen->TCopyImage(0, 1, 0x332211, &sprite, 0, 0, 2, 1);  // GetPixel's order is not the key's
    EXPECT_EQ(screen->GetPixel(0, 1), 0x332211u);
    screen->TCopyImage(0, 2, 0xFF112233, &sprite, 0, 0, 2, 1);  // the top byte is no part of a 3-byte pixel
    EXPECT_EQ(screen->GetPixel(0, 2), 0u);
}

TEST_F(Screen, CopiesRefuseOtherDepthsAndEmptyImages) {
    Open(16);
    // The image is 24 bits deep on a 16-bit screen: CopyImage does not convert, so such an image
    // has to go through ScreenFormat first.
    ZOKImage deep(8, 8, 24), empty;
    deep.Rectangle(0, 0, 8, 8, 0xFF0000);
    screen->CopyImage(0, 0, &deep, 0, 0, 8, 8);
    screen->TCopyImage(0, 0, 1, &deep, 0, 0, 8, 8);
    screen->CopyImage(0, 0, &empty, 0, 0, 8, 8);
    screen->CopyImage(0, 0, nullptr, 0, 0, 8, 8);
    EXPECT_EQ(screen->GetPixel(0, 0), 0u);
    EXPECT_EQ(screen->ScreenFormat(&empty), nullptr);
    EXPECT_EQ(screen->ScreenFormat(nullptr), nullptr);

    // The converted image is a new object that the caller owns.
    std::unique_ptr<ZOKImage> conv(screen->ScreenFormat(&deep));
    ASSERT_NE(conv, nullptr);
    ASSERT_EQ(conv->bpp, 16);
    screen->CopyImage(0, 0, conv.get(), 0, 0, 8, 8);
    // Red 255 becomes 31 in 5 bits, and 31 << 11 is 0xF800.
    EXPECT_EQ(screen->GetPixel(7, 7), 0xF800u);  // pure red in 5-6-5
    EXPECT_EQ(screen->GetPixel(8, 8), 0u);
    // An image already in the screen's depth comes back as the same pointer, not as a copy. That
    // is why this result is not put into a second unique_ptr, which would delete conv twice.
    // Callers must compare the pointers before they delete both.
    EXPECT_EQ(screen->ScreenFormat(conv.get()), conv.get());
}

TEST_F(Screen, ScreenFormatConvertsColours) {
    Open(32);
    ZOKImage rgb(3, 2, 24), grey(3, 2, 8);
    Put(rgb, 0, 0, 0x123456);
    Put(rgb, 2, 1, 0xFFFFFF);
    grey.palette = new ZOKPal(256);
    grey.palette->GenerateGreyScale(256);
    // In a grey scale of 256 entries, index 0x80 stands for the colour 0x808080.
    Put(grey, 1, 0, 0x80);
    std::unique_ptr<ZOKImage> a(screen->ScreenFormat(&rgb)), b(screen->ScreenFormat(&grey));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->bpp, 32);
    // The top byte of a 32-bit pixel is masked off, since only the three colour bytes are
    // compared.
    EXPECT_EQ(a->GetPixel(0, 0) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(a->GetPixel(2, 1) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(b->GetPixel(1, 0) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(b->GetPixel(0, 0) & 0xFFFFFF, 0u);
}

TEST_F(Screen, EightBitScreenFormatKeepsThePalette) {
    Open(8);
    ZOKPal grey(256);
    grey.GenerateGreyScale(256);
    // The palette is set before the conversion, which looks for its colours there.
    screen->ReplacePalette(&grey);
    ZOKImage rgb(2, 1, 32);
    Put(rgb, 1, 0, 0x00FFFFFF);
    std::unique_ptr<ZOKImage> c(screen->ScreenFormat(&rgb));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->bpp, 8);
    ASSERT_NE(c->palette, nullptr);
    EXPECT_EQ(c->palette->count, (unsigned)S()->format->palette->ncolors);
    // The index is looked up in the result's own palette, so the test does not depend on which
    // entry the conversion chose for white.
    const ZOKRGBA& white = c->palette->colours[c->pixels[1]];
    // The sum reaches 765 only when all three channels are 255.
    EXPECT_EQ(white.r + white.g + white.b, 3 * 255);
}

/** Colours that differ in every entry and channel. */
void Ramp(ZOKPal& pal, unsigned char base) {
    // With base 0, entry 100 becomes (100, 155, 44), since 300 & 0xFF is 44. The base shifts red
    // alone, so two ramps with different bases can be told apart entry by entry.
    for (unsigned i = 0; i < pal.count; i++)
        pal.colours[i] = ZOKRGBA(base + i, 255 - i, (int)(i * 3) & 0xFF, 0);
}

bool SameColour(const SDL_Color& a, const ZOKRGBA& b) {
    // The fourth byte of either struct is left out, as it takes no part in the colour.
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST_F(Screen, PaletteAccessKeepsToThePalettesEntries) {
    Open(8);
    ZOKPal full(256), small(16);
    Ramp(full, 0);
    Ramp(small, 100);
    screen->ReplacePalette(&full);
    screen->SetPalette(&small, 4, 256);  // a short palette: only its own entries 4..15
    // GetPalette hands out a new palette that the caller must delete, so it serves as a snapshot
    // of this moment.
    std::unique_ptr<ZOKPal> now(screen->GetPalette());
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(now->count, 256u);
    for (unsigned i = 0; i < 256; i++) {
        const ZOKRGBA& want = i >= 4 && i < 16 ? small.colours[i] : full.colours[i];
        EXPECT_TRUE(now->colours[i].r == want.r && now->colours[i].g == want.g && now->colours[i].b == want.b) << i;
    }
    // The start index equals the count of 16, so there is no entry to copy.
    screen->SetPalette(&small, 16, 4);  // nothing left to take
    screen->ReplacePalette(nullptr);
    screen->SetPalette(nullptr, 0, 4);
    std::unique_ptr<ZOKPal> same(screen->GetPalette());
    // Equal to the snapshot taken before, so the short, the null and the second null call changed
    // nothing.
    EXPECT_EQ(memcmp(same->colours, now->colours, 256 * 4), 0);
}

TEST_F(Screen, FadeStepsArePowersOfTwo) {
    Open(8);
    ZOKPal pal(256);
    Ramp(pal, 0);
    struct Case {
        int step;
        size_t updates;  // physical ones in a fade-in
    };
    // The step is rounded down to a power of two, but not below 2, and n steps take n + 1 updates.
    // So 31 counts as 16 and gives 17, while -5, 0 and 3 all count as 2 and give 3.
    for (const Case& c : {Case{-5, 3}, Case{0, 3}, Case{3, 3}, Case{4, 5}, Case{7, 5}, Case{8, 9}, Case{31, 17},
                          Case{32, 33}, Case{127, 65}}) {
        // The wrapper's list keeps growing, so it is emptied before each fade that is counted.
        Seen().palettes.clear();
        screen->FadeIn(&pal, (char)c.step);
        // One call more than the physical updates: the last one sets the logical palette as well.
        ASSERT_EQ(Seen().palettes.size(), c.updates + 1) << c.step;
        Seen().palettes.clear();
        screen->FadeOut((char)c.step);
        // A fade-out needs one call less, because it starts a step below the full colours, which
        // are already showing.
        EXPECT_EQ(Seen().palettes.size(), c.updates) << c.step;
    }
}

TEST_F(Screen, FadeInRisesFromBlackToThePalette) {
    Open(8);
    ZOKPal pal(200);
    Ramp(pal, 30);  // fewer colours than the screen: only those are faded
    screen->FadeIn(&pal, 16);
    const auto& calls = Seen().palettes;
    // Levels 0 to 16 make 17 physical updates, and the final call brings it to 18.
    ASSERT_EQ(calls.size(), 18u);
    for (size_t i = 0; i < calls.size(); i++) {
        // SDL_PHYSPAL changes what is displayed but not the surface's own palette, so pixels keep
        // their colours for SDL until the last call sets both.
        ASSERT_EQ(calls[i].flags, i < 17 ? SDL_PHYSPAL : SDL_LOGPAL | SDL_PHYSPAL) << i;
        ASSERT_EQ(calls[i].first, 0);
        ASSERT_EQ(calls[i].colours.size(), 200u);
        for (unsigned k = 0; k < 200; k++) {
            const ZOKRGBA& p = pal.colours[k];
            // The last call repeats level 16, the full colours.
            const unsigned step = i < 17 ? (unsigned)i : 16;
            const SDL_Color& c = calls[i].colours[k];
            // Level k of 16 is colour * k >> 4, rounded down: 200 at level 8 is 100.
            ASSERT_TRUE(c.r == (p.r * step) >> 4 && c.g == (p.g * step) >> 4 && c.b == (p.b * step) >> 4)
                << i << " " << k;
        }
    }
    std::unique_ptr<ZOKPal> now(screen->GetPalette());
    EXPECT_TRUE(SameColour(S()->format->palette->colors[199], pal.colours[199]));
    EXPECT_TRUE(SameColour(S()->format->palette->colors[0], pal.colours[0]));
    Seen().palettes.clear();
    // A null palette is ignored without any call to SDL.
    screen->FadeIn(nullptr, 16);
    EXPECT_TRUE(Seen().palettes.empty());
}

TEST_F(Screen, FadeOutFallsToBlackAndStaysThere) {
    Open(8);
    ZOKPal pal(256);
    Ramp(pal, 0);
    // The odd channels show the rounding: at half strength 101 becomes 50 and 7 becomes 3.
    pal.colours[9] = ZOKRGBA(200, 101, 7, 0);
    screen->ReplacePalette(&pal);
    // ReplacePalette was recorded too and must not count as part of the fade.
    Seen().palettes.clear();
    screen->FadeOut(1);
    const auto& calls = Seen().palettes;
    // Step 1 counts as 2, which gives half strength, black, and the closing call that sets both
    // palettes.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].flags, SDL_PHYSPAL);
    EXPECT_EQ(calls[0].colours[9].r, 100);
    EXPECT_EQ(calls[0].colours[9].g, 50);
    EXPECT_EQ(calls[0].colours[9].b, 3);
    for (size_t i = 1; i < 3; i++)
        for (const SDL_Color& c : calls[i].colours)
            ASSERT_EQ(c.r | c.g | c.b, 0) << i;
    EXPECT_EQ(calls[2].flags, SDL_LOGPAL | SDL_PHYSPAL);
    std::unique_ptr<ZOKPal> now(screen->GetPalette());
    // GetPalette finds black because the closing call wrote the logical palette too; a purely
    // physical fade would leave 200 here.
    EXPECT_EQ(now->colours[9].r, 0);
}

TEST_P(ScreenDepth, BlackOutClearsPixelsAndPalette) {
    const unsigned bpp = GetParam();
    Open(bpp);
    ZOKImage ref(64, 48, bpp);
    Scribble(ref);
    ZOKPal pal(256);
    Ramp(pal, 1);
    screen->ReplacePalette(&pal);
    screen->BlackOut();
    // A new image holds zeros, so it stands for a cleared screen at any depth.
    ZOKImage black(64, 48, bpp);
    EXPECT_TRUE(SameAs(black));
    // Deeper surfaces have no palette to read back.
    if (bpp == 8) {
        std::unique_ptr<ZOKPal> now(screen->GetPalette());
        for (unsigned i = 0; i < now->count; i++)
            ASSERT_EQ(now->colours[i].r | now->colours[i].g | now->colours[i].b, 0) << i;
    }
}

TEST_F(Screen, RefreshCutsTheRectangleToTheScreen) {
    Open(32);
    struct Case {
        int x, y;
        unsigned w, h;
        bool drawn;
        SDL_Rect want;
    };
    // The second case covers columns -10 to 9 and rows -5 to 14, of which 10 by 15 are visible;
    // the third has 4 columns and 8 rows left. The one at x = -5 ends at column -1, just short of
    // the screen.
    const Case cases[] = {{0, 0, 64, 48, true, {0, 0, 64, 48}},
                          {-10, -5, 20, 20, true, {0, 0, 10, 15}},
                          {60, 40, 100, 100, true, {60, 40, 4, 8}},
                          {64, 0, 5, 5, false, {}},
                          {0, 48, 5, 5, false, {}},
                          {-10, 0, 5, 5, false, {}},
                          {-5, 0, 5, 5, false, {}},
                          {0, 0, 0, 5, false, {}}};
    for (const Case& c : cases) {
        Seen().updates.clear();
        screen->Refresh(c.x, c.y, c.w, c.h);
        // When nothing is visible, SDL must not be called at all, not even with an empty
        // rectangle.
        ASSERT_EQ(Seen().updates.size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
        if (!c.drawn) continue;
        const SDL_Rect& r = Seen().updates[0];
        EXPECT_TRUE(r.x == c.want.x && r.y == c.want.y && r.w == c.want.w && r.h == c.want.h) << c.x << "," << c.y;
    }
}

TEST_F(Screen, NamesAndIcon) {
    Open(32);
    // With no icon name given, the title serves for both.
    screen->SetNames("Game", nullptr);
    char* title = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title, "Game");
    // The icon name is checked only where SDL returns one.
    if (icon) {
        EXPECT_STREQ(icon, "Game");
    }

    ZOKImage picture(4, 2, 16), empty;
    Put(picture, 1, 0, 0xF800);
    Put(picture, 3, 1, 0x1234);
    screen->SetIcon(&empty, true, 0);
    screen->SetIcon(nullptr, true, 0);
    EXPECT_TRUE(Seen().icons.empty());
    // The key is the colour of pixel (3, 1), and is passed on as a raw 16-bit value.
    screen->SetIcon(&picture, true, 0x1234);
    ASSERT_EQ(Seen().icons.size(), 1u);
    const auto& got = Seen().icons[0];
    EXPECT_EQ(got.w, 4);
    EXPECT_EQ(got.bpp, 16);
    EXPECT_TRUE(got.keyed);
    EXPECT_EQ(got.key, 0x1234u);
    EXPECT_EQ(got.pixels[1], 0xF800u);
    // The wrapper lists pixels row by row, so (3, 1) of a picture 4 wide is entry 1 * 4 + 3 = 7.
    EXPECT_EQ(got.pixels[7], 0x1234u);
}

/** The surface as RGB bytes, through the palette at 8 bits. */
imagetest::Bytes SurfaceRGB(SDL_Surface* s) {
    imagetest::Bytes out;
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++) {
            // Starts at 0 because the copy fills only BytesPerPixel bytes. On a little-endian
            // machine these are the low ones, and copying also avoids an unaligned read at 3 bytes
            // a pixel.
            Uint32 v = 0;
            memcpy(&v, (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
            Uint8 rgb[3];
            SDL_GetRGB(v, s->format, &rgb[0], &rgb[1], &rgb[2]);
            out.insert(out.end(), rgb, rgb + 3);
        }
    return out;
}

TEST_P(ScreenDepth, ScreenshotsReadBackAsTheScreen) {
    const unsigned bpp = GetParam();
    // At 3 bytes a pixel, 37 pixels are 111 bytes, which BMP pads to 112.
    Open(bpp, 37, 21);  // odd sizes: BMP rows are padded
    ZOKImage ref(37, 21, bpp);
    Scribble(ref, 11);
    ZOKPal pal(256);
    Ramp(pal, 17);
    screen->ReplacePalette(&pal);
    zoktest::TempDir dir;
    ASSERT_TRUE(screen->BMPScreenshot((dir / "shot").c_str()));
    // The directory is new, so the first free number is 000.
    const std::string file = dir / "shot000.bmp";
    const imagetest::Bytes want = SurfaceRGB(S());
    // The file is checked by two routes, this one and ZOKImage's own loader below, so a fault
    // shared by the class's writer and loader would still show.
    EXPECT_EQ(imagetest::Magick(dir, file), want);
    ZOKImage back;
    ZOKFile f(file.c_str());
    ASSERT_TRUE(back.Load(f, IMG_BMP));
    ASSERT_EQ(back.width, 37u);
    ASSERT_EQ(back.height, 21u);
    EXPECT_EQ(imagetest::Pixels(back, 3), want);
}

TEST_F(Screen, ScreenshotsTakeTheFirstFreeNumberAndNeverOverwrite) {
    Open(8, 4, 4);
    zoktest::TempDir dir;
    const std::string prefix = dir / "shot";
    auto name = [&](int n) {
        char buf[16];
        snprintf(buf, sizeof buf, "%03d.bmp", n);
        return prefix + buf;
    };
    // Numbers 0 to 4 are occupied, so the next screenshot must become 005.
    for (int n = 0; n < 5; n++)
        ASSERT_TRUE(zoktest::WriteAll(name(n), "taken"));
    ASSERT_TRUE(screen->BMPScreenshot(prefix.c_str()));
    // The last occupied file still holds its five bytes.
    EXPECT_EQ(zoktest::ReadAll(name(4)), (imagetest::Bytes{'t', 'a', 'k', 'e', 'n'}));
    // A BMP starts with headers of 14 and 40 bytes, so more than 54 means that pixel or palette
    // data follows.
    EXPECT_GT(zoktest::ReadAll(name(5)).size(), 54u);
    // Fills 6 to 997; with 5 written above, 998 is the last number the screenshots may take.
    for (int n = 6; n < 998; n++)
        ASSERT_TRUE(zoktest::WriteAll(name(n), "taken"));
    ASSERT_TRUE(screen->BMPScreenshot(prefix.c_str()));
    EXPECT_GT(zoktest::ReadAll(name(998)).size(), 54u);
    EXPECT_FALSE(screen->BMPScreenshot(prefix.c_str()));  // 999 is never used
    ASSERT_TRUE(zoktest::WriteAll(name(999), "taken"));
    EXPECT_FALSE(screen->BMPScreenshot(prefix.c_str()));
    // A directory that does not exist is reported as a failure and is not created.
    EXPECT_FALSE(screen->BMPScreenshot((dir / "no-such-dir/shot").c_str()));
    EXPECT_FALSE(screen->BMPScreenshot(nullptr));
}

// Runs each ScreenDepth test at 1, 2, 3 and 4 bytes a pixel.
INSTANTIATE_TEST_SUITE_P(Depths, ScreenDepth, ::testing::Values(8u, 16u, 24u, 32u));

}  // namespace
