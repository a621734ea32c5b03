// The library's mouse cursor: a white arrow with a black outline, 16 x 16, hot spot (1, 1).
#pragma once

namespace ZOKCursor {

const int SIZE = 16;
const int HOTX = 1;
const int HOTY = 1;

// One word per row, leftmost pixel in the top bit. Data 1 with mask 1 is black, data 0 with mask 1 white,
// mask 0 transparent.
const unsigned short DATA[SIZE] = {0x8000, 0xC000, 0xA000, 0x9000, 0x8800, 0x8400, 0x8200, 0x8100,
                                   0x8080, 0x8040, 0x8020, 0x8FF0, 0x9000, 0xA000, 0xC000, 0x8000};
const unsigned short MASK[SIZE] = {0x8000, 0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00,
                                   0xFF80, 0xFFC0, 0xFFE0, 0xFFF0, 0xF000, 0xE000, 0xC000, 0x8000};

}  // namespace ZOKCursor
