// PNG row filters undone: each row of the image data starts with a filter type byte, and the rest of the row is
// the difference from a prediction out of the pixel to the left, the one above and the one above-left.
#pragma once

#include <cstddef>

namespace ZOKPngRows {

/** Bytes every buffer given to Unfilter must have readable and writable past its n bytes. */
const size_t SLACK = 16;

/**
 * Undoes filter type (0 none, 1 sub, 2 up, 3 average, 4 Paeth) on one row of n bytes: in is the filtered row, prior
 * the row above once undone (zeros for a first row), out the row undone; pixelBytes is the filter's pixel distance
 * (at least 1). out must not overlap in or prior. \returns false for an unknown filter type
 */
bool Unfilter(unsigned type, unsigned char* out, const unsigned char* in, const unsigned char* prior, size_t n,
              unsigned pixelBytes);

/** Unfilter with byte loops only (0) or with vectors for 3 and 4-byte pixels (1); negative: best. \returns it */
int SetUnfilterPath(int path);

}  // namespace ZOKPngRows
