// One key as the PC keyboard BIOS gives it: what a key request carries, two bytes a key; and
// the modifiers held with it, for the combinations the PC keyboard gives no code of their own
// (Shift with an arrow key comes as the plain arrow). A key request carries modifiers once, for
// all its keys, in record byte 4 (bits 1-3): a station that does not know them ignores them
// and types the keys as the BIOS codes say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace station {

// The modifier bits, numbered as xterm numbers them in its modified key forms (1 + the bits).
inline constexpr std::uint8_t key_shift = 1, key_alt = 2, key_ctrl = 4, key_modifiers = 7;

struct key_press {
    std::uint8_t scan = 0;
    std::uint8_t ascii = 0;
    std::uint8_t modifiers = 0;  // key_shift, key_alt, key_ctrl
    bool operator==(const key_press&) const = default;
};

// Record byte 4 of a key request: bit 0 asks for the changes the keys make, bits 1-3 are the
// modifiers held with every key of the request.
inline constexpr std::size_t key_modifiers_at = 4;

inline void put_key_modifiers(std::span<std::uint8_t> request_record, std::uint8_t modifiers) {
    request_record[key_modifiers_at] = static_cast<std::uint8_t>((request_record[key_modifiers_at] & ~(key_modifiers << 1)) |
                                                                 (modifiers & key_modifiers) << 1);
}

inline std::uint8_t key_modifiers_of(std::span<const std::uint8_t> request_record) {
    return static_cast<std::uint8_t>(request_record[key_modifiers_at] >> 1 & key_modifiers);
}

}  // namespace station
