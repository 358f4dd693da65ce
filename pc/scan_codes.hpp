// The scan codes of the PC keyboard that the programs act on, by name. Keys are told apart by
// scan code alone, so a key of the numeric keypad acts as the cursor key it carries.
#pragma once

#include <cstdint>

namespace pc::scan {

inline constexpr std::uint8_t escape = 0x01;
inline constexpr std::uint8_t q = 0x10;
inline constexpr std::uint8_t enter = 0x1C;
inline constexpr std::uint8_t c = 0x2E;
inline constexpr std::uint8_t space = 0x39;
inline constexpr std::uint8_t f1 = 0x3B;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t ctrl_f10 = 0x67;

}  // namespace pc::scan
