// Code page 437, the PC's character set, as Unicode: the glyph each byte shows on the display,
// including the pictures of the control codes 0x01-0x1F and 0x7F.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

// The Unicode character that byte `c` shows as on a PC display.
char32_t cp437_glyph(std::uint8_t c);

// The byte of code page 437 that shows as `u`, if any (typed text that has a PC character).
std::optional<std::uint8_t> cp437_from_unicode(char32_t u);

// Appends `u` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t u);

}  // namespace pc
