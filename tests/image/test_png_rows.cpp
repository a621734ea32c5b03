// PNG row filters undone on every path: rows filtered here by the format's own definitions, then undone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZOKPngRows_int.h"

namespace {

// Builds random-looking rows, filters them with Predict, has ZOKPngRows::Unfilter undo them and
// compares the result with the original row, for each decoding path that can be selected. The
// selected path is global state, so PathGuard sets it back to -1 even when a failed ASSERT leaves
// the test early.
struct PathGuard {
    ~PathGuard() { ZOKPngRows::SetUnfilterPath(-1); }
};

int Predict(unsigned type, int a, int b, int c) {
    switch (type) {
        case 1:
            return a;
        case 2:
            return b;
        // The int sum keeps its carry: 255 and 255 give 510, then 255.
        case 3:
            return (a + b) / 2;
        case 4: {
            const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
            // The order of the comparisons settles ties, left before above before upper left:
            // a=11, b=8, c=10 gives distances 2, 1, 1, so b wins.
            return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        default:
            return 0;
    }
}

TEST(PngRows, UnfilterUndoesEveryFilter) {
    PathGuard guard;
    using ZOKPngRows::SLACK;
    for (int path : {0, 1}) {
        if (ZOKPngRows::SetUnfilterPath(path) != path) continue;  // no vectors here
        for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u})
            for (size_t pixels : {1u, 2u, 5u, 33u})
                for (unsigned type = 0; type <= 4; type++) {
                    SCOPED_TRACE("path " + std::to_string(path) + ", " + std::to_string(bpp) + "-byte pixels x " +
                                 std::to_string(pixels) + ", filter " + std::to_string(type));
                    const size_t n = bpp * pixels;
                    // Extreme values as well, so that sums past 255 and ties between predictions are met.
                    std::vector<unsigned char> prior(n + SLACK), row(n + SLACK), in(n + SLACK), out(n + SLACK, 0xEE);
                    for (size_t i = 0; i < n; i++) {
                        prior[i] = (unsigned char)(i % 7 == 0 ? 255 : i * 73 + 11);
                        row[i] = (unsigned char)(i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : i * 151 + 3);
                    }
                    for (size_t i = 0; i < n; i++) {
                        // The first bpp bytes have no pixel to their left, so both left-hand
                        // neighbours count as 0.
                        const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prior[i - bpp] : 0;
                        // The cast wraps modulo 256: 0 minus a prediction of 255 is stored as 1,
                        // and 1 + 255 wraps back to 0.
                        in[i] = (unsigned char)(row[i] - Predict(type, a, prior[i], c));
                    }
                    ASSERT_TRUE(ZOKPngRows::Unfilter(type, out.data(), in.data(), prior.data(), n, bpp));
                    // Only the n row bytes are compared; the SLACK bytes after them may hold
                    // anything.
                    EXPECT_TRUE(std::equal(row.begin(), row.begin() + (long)n, out.begin()));
                }
        std::vector<unsigned char> buf(8 + SLACK);
        EXPECT_FALSE(ZOKPngRows::Unfilter(5, buf.data(), buf.data(), buf.data(), 8, 4));
    }
}

}  // namespace
