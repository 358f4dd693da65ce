// The cursor shapes and the runs of one character that every screen of the console is drawn
// with, through the video BIOS.
#pragma once

#include <cstdint>

namespace toolkit {

void cursor_off();     // start line 0x20: hidden
void cursor_normal();  // lines 6-7: underline
void cursor_block();   // lines 0-7: full block

// `qty` cells of `outbyte` in `color` from the cursor on, through the video BIOS; the cursor stays.
void bioswrite(std::uint8_t outbyte, std::uint16_t qty, std::uint8_t color);

}  // namespace toolkit
