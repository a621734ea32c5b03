// Rows turned upside down in place, with and without alpha turned, on every row-pass path the processor has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZOKCodecIO_int.h"

namespace {

struct PathGuard {
    ~PathGuard() { ZOKCodecIO::SetReversePath(-1); }
};

TEST(CodecRows, ReverseRowsMatchesRowByRowCopy) {
    PathGuard guard;
    // Row sizes below, at and around the vector pairs of both paths; odd and even row counts.
    const size_t rowSizes[] = {4, 12, 20, 32, 36, 60, 64, 68, 100, 128, 132, 1200, 2400, 4096};
    const unsigned rowCounts[] = {1, 2, 3, 7, 64};
    for (int path : {0, 1}) {
        const int got = ZOKCodecIO::SetReversePath(path);
        if (path == 1 && got != 1) continue;  // no AVX2 here
        ASSERT_EQ(got, path);
        // Rows starting on a vector boundary, inside one by whole pixels, and by a single byte.
        for (size_t shift : {0u, 4u, 20u, 1u})
            for (size_t rowBytes : rowSizes)
                for (unsigned rows : rowCounts)
                    for (bool invert : {false, true}) {
                        SCOPED_TRACE("path " + std::to_string(path) + ", " + std::to_string(rows) + " rows of " +
                                     std::to_string(rowBytes) + (invert ? ", alpha turned" : "") + ", shift " +
                                     std::to_string(shift));
                        alignas(64) static unsigned char storage[4096 * 64 + 64 + 8];
                        unsigned char* data = storage + shift;
                        const size_t size = rowBytes * rows + 8;
                        for (size_t i = 0; i < size; i++)
                            data[i] = (unsigned char)(i * 37 + i / 251);
                        const std::vector<unsigned char> before(data, data + size);
                        std::vector<unsigned char> want = before;
                        for (unsigned r = 0; r < rows; r++)
                            for (size_t i = 0; i < rowBytes; i++) {
                                const unsigned char v = before[(size_t)(rows - 1 - r) * rowBytes + i];
                                want[(size_t)r * rowBytes + i] = invert && i % 4 == 3 ? (unsigned char)~v : v;
                            }
                        ZOKCodecIO::ReverseRows(data, rowBytes, rows, invert);
                        // the 8 bytes after the rows stay as they were
                        EXPECT_TRUE(std::vector<unsigned char>(data, data + size) == want);
                    }
    }
}

}  // namespace
