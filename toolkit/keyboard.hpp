// The keyboard poll that never waits, leaving the last key in shared state. The cursor shapes and
// character runs are in toolkit/cursor.hpp, which this includes for the callers of both.
#pragma once

#include <cstdint>

#include "toolkit/cursor.hpp"

namespace toolkit {

inline std::uint8_t kbkeypressed = 0;  // 1 when the latest tic took a key
inline std::uint8_t kbscan = 0;        // scan code of the last key taken (the Escape code 1 also: the resume marker)
inline std::uint8_t kbascii = 0;       // ASCII code of the last key taken, 0 for none

// Polls the keyboard BIOS once: takes at most one key.
void tic();

// Keyboard state back to zero (tests).
void reset_keyboard_state();

}  // namespace toolkit
