// The key table: a key as the terminal library decodes it (a named key or a typed character,
// with Shift, Alt and Ctrl) turned into the (scan code, ASCII code) pair that a PC keyboard BIOS
// gives for it, on the US layout.
#pragma once

#include <optional>
#include <string_view>

#include "pc/keyboard_bios.hpp"

namespace term {

inline constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;  // as libtickit numbers them

struct key_event {
    bool text = false;      // a typed character with no modifier
    std::string_view name;  // the character (UTF-8) or the key's name ("Up", "F10", "KP7")
    int modifiers = 0;
};

// Strips the "C-", "M-" and "S-" prefixes of libtickit's key names ("M-C-a" -> "a").
std::string_view base_name(std::string_view name);

// The BIOS key for `e`, or nothing for keys a PC keyboard has no code for. With
// `eight_bit_meta`, characters U+0080-U+00FF are taken as Alt with the low seven bits (terminals
// that send Meta by setting the high bit).
std::optional<pc::key> bios_key(const key_event& e, bool eight_bit_meta = true);

}  // namespace term
