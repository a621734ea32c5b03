/*
 * Checks how mode queries turn the answers of SDL_ListModes into arrays of width, height and
 * depth, and how compare_modes orders them. FakeDisplay puts its own lists behind the listModes
 * hook in the state that Seen() shares, so it has to exist before the first query and outlive the
 * last one. The tests query through ZOKVideoMode, flatten the array with Flat to compare it in one
 * go, and free it with delete[]. One test installs no hook and compares with SDL's own answer
 * instead.
 */
#include <algorithm>
#include <cstdlib>
#include <map>

#include "ZOKVideoMode.h"
#include "sdltest.h"

using sdltest::Seen;

namespace {

/** A display offering, per depth, a list of sizes, or any size (a depth mapped to an empty list). */
class FakeDisplay {
  public:
    // The pointer lists refer to rectangles inside m_modes, and the hook captures this, so a
    // copied or moved display would leave pointers to the old object.
    explicit FakeDisplay(std::map<int, std::vector<SDL_Rect>> modes, std::vector<int> anySize = {})
        : m_modes(std::move(modes)), m_any(std::move(anySize)) {
        for (auto& m : m_modes) {
            auto& ptrs = m_ptrs[m.first];
            for (auto& r : m.second)
                ptrs.push_back(&r);
            ptrs.push_back(nullptr);
        }
        Seen().listModes = [this](SDL_PixelFormat* f, Uint32 flags) -> SDL_Rect** {
            m_flags.push_back(flags);
            int bpp = f ? f->BitsPerPixel : 0;
            if (std::find(m_any.begin(), m_any.end(), bpp) != m_any.end()) return (SDL_Rect**)-1;
            auto it = m_ptrs.find(bpp);
            // An unlisted depth gives null, while a depth listed without sizes gives a list
            // holding just the terminator.
            return it == m_ptrs.end() ? nullptr : it->second.data();
        };
    }
    ~FakeDisplay() { Seen().listModes = nullptr; }
    std::vector<Uint32> m_flags;

  private:
    std::map<int, std::vector<SDL_Rect>> m_modes;
    std::map<int, std::vector<SDL_Rect*>> m_ptrs;
    std::vector<int> m_any;
};

class VideoModeTest : public sdltest::SDLTest {};

std::vector<unsigned> Flat(const VideoMode* m, int n) {
    std::vector<unsigned> out;
    for (int i = 0; i < n; i++)
        out.insert(out.end(), {m[i].width, m[i].height, m[i].bpp});
    return out;
}

TEST_F(VideoModeTest, AllDepthsSortedWidestTallestDeepestFirst) {
    FakeDisplay display({{8, {{0, 0, 1024, 768}, {0, 0, 640, 480}}},
                         {16, {{0, 0, 800, 600}, {0, 0, 640, 480}, {0, 0, 640, 400}}},
                         {32, {{0, 0, 1024, 768}}}});
    ZOKVideoMode vm;
    VideoMode* modes = nullptr;
    int n = vm.QueryModes(&modes, SDL_OPENGL, 0);
    ASSERT_EQ(n, 6);
    // Width decides first, then height, then depth: 1024x768 at 32 bits precedes the same size at
    // 8, and 640x400 comes last despite its 16 bits.
    EXPECT_EQ(Flat(modes, n), (std::vector<unsigned>{1024, 768, 32, 1024, 768, 8, 800, 600, 16, 640, 480, 16, 640, 480,
                                                     8, 640, 400, 16}));
    delete[] modes;
    for (Uint32 f : display.m_flags)
        EXPECT_EQ(f, (Uint32)(SDL_OPENGL | SDL_FULLSCREEN | SDL_HWSURFACE));
}

TEST_F(VideoModeTest, OneDepthKeepsSDLsOrder) {
    FakeDisplay display({{16, {{0, 0, 640, 480}, {0, 0, 800, 600}}}});
    ZOKVideoMode vm;
    VideoMode* modes = nullptr;
    int n = vm.QueryModes(&modes, 0, 16);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(Flat(modes, n), (std::vector<unsigned>{640, 480, 16, 800, 600, 16}));
    delete[] modes;
    // The pointer still holds the freed array here, so finding null shows that GetModes overwrote
    // it.
    EXPECT_EQ(vm.GetModes(&modes, 0, 24), 0);
    EXPECT_EQ(modes, nullptr);
}

TEST_F(VideoModeTest, AnySizeAtOneDepthHandsOutNoList) {
    FakeDisplay display({{8, {{0, 0, 640, 480}}}}, {32});
    ZOKVideoMode vm;
    // Starts from a non-null value that is not an array, so the null check below proves the query
    // wrote to it.
    VideoMode* modes = reinterpret_cast<VideoMode*>(&vm);
    EXPECT_EQ(vm.QueryModes(&modes, 0, 0), -1);
    EXPECT_EQ(modes, nullptr);
    EXPECT_EQ(vm.GetModes(&modes, 0, 32), -1);
    EXPECT_EQ(modes, nullptr);
}

TEST_F(VideoModeTest, NoModesStillGiveAnEmptyArray) {
    FakeDisplay display({});
    ZOKVideoMode vm;
    VideoMode* modes = nullptr;
    EXPECT_EQ(vm.QueryModes(&modes, 0, 0), 0);
    EXPECT_NE(modes, nullptr);
    delete[] modes;
}

TEST_F(VideoModeTest, RealDriverAnswersAsSDLDoes) {
    ZOKVideoMode vm;
    ASSERT_NE(vm.VideoInfo(), nullptr);
    EXPECT_EQ(vm.VideoInfo(), SDL_GetVideoInfo());
    SDL_PixelFormat f = {};
    f.BitsPerPixel = 32;
    SDL_Rect** rects = SDL_ListModes(&f, SDL_FULLSCREEN | SDL_HWSURFACE);
    VideoMode* modes = nullptr;
    int n = vm.QueryModes(&modes, 0, 32);
    if (rects == (SDL_Rect**)-1) {
        EXPECT_EQ(n, -1);
    } else {
        int count = 0;
        while (rects && rects[count])
            count++;
        ASSERT_EQ(n, count);
        for (int i = 0; i < n; i++)
            EXPECT_EQ(Flat(modes + i, 1), (std::vector<unsigned>{rects[i]->w, rects[i]->h, 32u}));
    }
    delete[] modes;
}

TEST(CompareModes, OrdersByWidthThenHeightThenDepth) {
    // The sign follows the qsort convention: a positive result puts the first argument after the
    // second, so larger modes lead.
    VideoMode a = {800, 600, 16}, b = {1024, 768, 8}, c = {1024, 768, 32}, d = {1024, 600, 32};
    EXPECT_GT(compare_modes(&a, &b), 0);
    EXPECT_LT(compare_modes(&c, &b), 0);
    EXPECT_LT(compare_modes(&b, &d), 0);
    EXPECT_EQ(compare_modes(&c, &c), 0);
}

}  // namespace
