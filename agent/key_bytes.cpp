// The table from PC scan codes to terminal sequences. Modified forms follow xterm: CSI 1;m X for
// cursor keys and F1-F4, CSI n;m ~ for the others, m = 1 + Shift 1 + Alt 2 + Ctrl 4: the
// modifier of the BIOS code itself (Ctrl+Left has a code, Shift+Left has not) together with those
// the key request says were held. Alt with a character key is ESC then the character, as xterm
// sends it with metaSendsEscape (and the Linux console always).
#include "agent/key_bytes.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "pc/cp437.hpp"

namespace agent {
namespace {

// xterm's modifier parameter of a BIOS code's own modifier (1: none).
enum modifier { none = 1, shift = 2, alt = 3, ctrl = 5 };

// A key of the cursor and function groups: its unmodified xterm form is CSI <final> (cursor keys),
// SS3 <final> (F1-F4) or CSI <number> ~.
struct special {
    std::uint8_t scan;
    char final;         // 'A'.. for CSI/SS3 forms, '~' for numbered ones
    int number;         // for '~'
    bool ss3;           // F1-F4
    modifier mod;
};

constexpr std::array<special, 74> specials = {{
    // Cursor group, plain.
    {0x48, 'A', 0, false, none}, {0x50, 'B', 0, false, none}, {0x4D, 'C', 0, false, none},
    {0x4B, 'D', 0, false, none}, {0x47, 'H', 0, false, none}, {0x4F, 'F', 0, false, none},
    {0x49, '~', 5, false, none}, {0x51, '~', 6, false, none}, {0x52, '~', 2, false, none},
    {0x53, '~', 3, false, none},
    // With Ctrl.
    {0x8D, 'A', 0, false, ctrl}, {0x91, 'B', 0, false, ctrl}, {0x74, 'C', 0, false, ctrl},
    {0x73, 'D', 0, false, ctrl}, {0x77, 'H', 0, false, ctrl}, {0x75, 'F', 0, false, ctrl},
    {0x84, '~', 5, false, ctrl}, {0x76, '~', 6, false, ctrl}, {0x92, '~', 2, false, ctrl},
    {0x93, '~', 3, false, ctrl},
    // With Alt.
    {0x98, 'A', 0, false, alt}, {0xA0, 'B', 0, false, alt}, {0x9D, 'C', 0, false, alt},
    {0x9B, 'D', 0, false, alt}, {0x97, 'H', 0, false, alt}, {0x9F, 'F', 0, false, alt},
    {0x99, '~', 5, false, alt}, {0xA1, '~', 6, false, alt}, {0xA2, '~', 2, false, alt},
    {0xA3, '~', 3, false, alt},
    // F1-F12 plain, then with Shift, Ctrl and Alt.
    {0x3B, 'P', 0, true, none}, {0x3C, 'Q', 0, true, none}, {0x3D, 'R', 0, true, none},
    {0x3E, 'S', 0, true, none}, {0x3F, '~', 15, false, none}, {0x40, '~', 17, false, none},
    {0x41, '~', 18, false, none}, {0x42, '~', 19, false, none}, {0x43, '~', 20, false, none},
    {0x44, '~', 21, false, none}, {0x85, '~', 23, false, none}, {0x86, '~', 24, false, none},
    {0x54, 'P', 0, true, shift}, {0x55, 'Q', 0, true, shift}, {0x56, 'R', 0, true, shift},
    {0x57, 'S', 0, true, shift}, {0x58, '~', 15, false, shift}, {0x59, '~', 17, false, shift},
    {0x5A, '~', 18, false, shift}, {0x5B, '~', 19, false, shift}, {0x5C, '~', 20, false, shift},
    {0x5D, '~', 21, false, shift}, {0x87, '~', 23, false, shift}, {0x88, '~', 24, false, shift},
    {0x5E, 'P', 0, true, ctrl}, {0x5F, 'Q', 0, true, ctrl}, {0x60, 'R', 0, true, ctrl},
    {0x61, 'S', 0, true, ctrl}, {0x62, '~', 15, false, ctrl}, {0x63, '~', 17, false, ctrl},
    {0x64, '~', 18, false, ctrl}, {0x65, '~', 19, false, ctrl}, {0x66, '~', 20, false, ctrl},
    {0x67, '~', 21, false, ctrl},
    {0x68, 'P', 0, true, alt}, {0x69, 'Q', 0, true, alt}, {0x6A, 'R', 0, true, alt},
    {0x6B, 'S', 0, true, alt}, {0x6C, '~', 15, false, alt}, {0x6D, '~', 17, false, alt},
    {0x6E, '~', 18, false, alt}, {0x6F, '~', 19, false, alt}, {0x70, '~', 20, false, alt},
    {0x71, '~', 21, false, alt},
}};

// Alt with a character key gives ASCII 0 and the key's scan code: the character it carries.
constexpr std::string_view alt_keys_row1 = "qwertyuiop[]";   // scan 10h-1Bh
constexpr std::string_view alt_keys_row2 = "asdfghjkl;'`";   // scan 1Eh-29h
constexpr std::string_view alt_keys_row3 = "\\zxcvbnm,./";   // scan 2Bh-35h
constexpr std::string_view alt_digits = "1234567890-=";      // scan 78h-83h

std::optional<char> alt_character(std::uint8_t scan) {
    if (scan >= 0x10 && scan <= 0x1B) return alt_keys_row1[scan - 0x10];
    if (scan >= 0x1E && scan <= 0x29) return alt_keys_row2[scan - 0x1E];
    if (scan >= 0x2B && scan <= 0x35) return alt_keys_row3[scan - 0x2B];
    if (scan >= 0x78 && scan <= 0x83) return alt_digits[scan - 0x78];
    return std::nullopt;
}

// `held`: the modifiers the request says were held (station::key_shift...).
std::string xterm_form(const special& s, std::uint8_t held) {
    const std::string csi = "\x1b[";
    const int bits = (static_cast<int>(s.mod) - 1) | (held & station::key_modifiers);
    if (bits == 0) {
        if (s.ss3) return std::string("\x1bO") + s.final;
        if (s.final == '~') return csi + std::to_string(s.number) + '~';
        return csi + s.final;
    }
    const std::string m = std::to_string(1 + bits);
    if (s.final == '~') return csi + std::to_string(s.number) + ';' + m + '~';
    return csi + "1;" + m + s.final;
}

// The Linux console has no modified forms: a modified key sends what the plain key does, and
// its own forms for Home, End and F1-F5.
std::string linux_form(const special& s) {
    if (s.final == 'H') return "\x1b[1~";
    if (s.final == 'F') return "\x1b[4~";
    if (s.ss3) return std::string("\x1b[[") + static_cast<char>('A' + (s.final - 'P'));
    if (s.final == '~' && s.number == 15) return "\x1b[[E";
    if (s.final == '~') return "\x1b[" + std::to_string(s.number) + '~';
    return std::string("\x1b[") + s.final;
}

std::string character(std::uint8_t ascii) {
    if (ascii < 0x80) return std::string(1, static_cast<char>(ascii));
    std::string out;
    pc::append_utf8(out, pc::cp437_glyph(ascii));
    return out;
}

}  // namespace

std::string terminal_bytes(station::key_press key, terminal_kind kind) {
    const bool extended = key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0);
    if (!extended) {
        if (key.scan == 0x0E && key.ascii == 0x08) return "\x7f";  // Backspace: DEL, as terminals send
        return character(key.ascii);
    }
    for (const special& s : specials)
        if (s.scan == key.scan) return kind == terminal_kind::xterm ? xterm_form(s, key.modifiers) : linux_form(s);
    switch (key.scan) {
    case 0x0F: return kind == terminal_kind::xterm ? "\x1b[Z" : "\x09";  // Shift+Tab
    case 0x03: return std::string(1, '\0');                            // Ctrl+2 (Ctrl+@): NUL
    case 0x01: return "\x1b\x1b";                                      // Alt+Escape
    case 0x0E: return "\x1b\x7f";                                      // Alt+Backspace
    case 0x1C: return "\x1b\r";                                        // Alt+Enter
    case 0xA5: return "\x1b\t";                                        // Alt+Tab
    default: break;
    }
    if (const auto c = alt_character(key.scan)) return std::string("\x1b") + *c;
    return {};
}

}  // namespace agent
