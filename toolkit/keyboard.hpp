// The keyboard poll that never waits, leaving the last key in shared state, and the cursor shapes
// and character runs that every screen of the console is drawn with.
#pragma once

#include <cstdint>

namespace toolkit {

inline std::uint8_t kbkeypressed = 0;  // 1 when the latest tic took a key
inline std::uint8_t kbscan = 0;        // scan code of the last key taken (1 also: resume marker)
inline std::uint8_t kbascii = 0;       // ASCII code of the last key taken, 0 for none

// Polls the keyboard BIOS once: takes at most one key.
void tic();

void cursor_off();     // start line 0x20: hidden
void cursor_normal();  // lines 6-7: underline
void cursor_block();   // lines 0-7: full block

// `qty` cells of `outbyte` in `color` from the cursor on, through the video BIOS; the cursor stays.
void bioswrite(std::uint8_t outbyte, std::uint16_t qty, std::uint8_t color);

// Keyboard state back to zero (tests).
void reset_keyboard_state();

}  // namespace toolkit
