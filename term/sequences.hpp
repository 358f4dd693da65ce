// The fixed escape sequences the terminal host writes itself, by name. (The painter builds the
// cell-by-cell ones; the profile holds those that differ between terminals.)
#pragma once

#include <string_view>

namespace term::sequences {

// The alternate screen: 1049 also saves and restores the user's cursor; 1047 switches without
// touching the saved cursor (used to go back to it after a child program left it).
inline constexpr std::string_view enter_alternate = "\x1b[?1049h";
inline constexpr std::string_view leave_alternate = "\x1b[?1049l";
inline constexpr std::string_view reenter_alternate = "\x1b[?1047h";

inline constexpr std::string_view cursor_shown = "\x1b[?25h";
inline constexpr std::string_view cursor_hidden = "\x1b[?25l";
inline constexpr std::string_view cursor_home = "\x1b[H";
inline constexpr std::string_view clear_from_home = "\x1b[H\x1b[2J";

// Primary device attributes: the answer says whether the terminal draws sixel graphics.
inline constexpr std::string_view ask_device_attributes = "\x1b[c";

// Bracketed paste: the terminal marks pasted text (ESC[200~ ... ESC[201~).
inline constexpr std::string_view bracketed_paste_on = "\x1b[?2004h";
inline constexpr std::string_view bracketed_paste_off = "\x1b[?2004l";
// Mouse buttons and the wheel reported, in the SGR form (ESC[<b;x;yM) that has no limit on
// the terminal's size.
inline constexpr std::string_view mouse_on = "\x1b[?1000h\x1b[?1006h";
inline constexpr std::string_view mouse_off = "\x1b[?1006l\x1b[?1000l";
// The terminal's background colour (OSC 11); terminals that know it answer rgb:RRRR/GGGG/BBBB.
inline constexpr std::string_view ask_background = "\x1b]11;?\x1b\\";
// The window title (OSC 2), ended by ST; the text between must hold no control character.
inline constexpr std::string_view title_start = "\x1b]2;";
inline constexpr std::string_view string_end = "\x1b\\";

// G0 designated as ASCII and shifted in: undoes a program that left the DEC line-drawing set
// selected (which turns every letter into a line piece).
inline constexpr std::string_view ascii_character_set = "\x1b(B\x0f";

}  // namespace term::sequences
