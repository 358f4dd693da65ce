// The key table of the PC keyboard BIOS (US layout) and the rules for modifiers.
#include "term/keys.hpp"

#include <array>
#include <cstdint>

#include "pc/cp437.hpp"

namespace term {
namespace {

using pc::key;

// One key of the main block: its scan code and the characters it types without and with Shift.
struct main_key {
    std::uint8_t scan;
    char plain, shifted;
};
constexpr std::array<main_key, 48> main_keys = {{
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
}};

// Ctrl with a key that is not a letter: the control characters the BIOS gives.
struct ctrl_key {
    char c;
    key k;
};
constexpr std::array<ctrl_key, 10> ctrl_keys = {{
    {'[', {0x1A, 0x1B}}, {'{', {0x1A, 0x1B}}, {']', {0x1B, 0x1D}}, {'}', {0x1B, 0x1D}},
    {'\\', {0x2B, 0x1C}}, {'|', {0x2B, 0x1C}}, {'-', {0x0C, 0x1F}}, {'_', {0x0C, 0x1F}},
    {'6', {0x07, 0x1E}}, {'^', {0x07, 0x1E}},
}};

// A named key in its four states; Alt wins over Ctrl, Ctrl over Shift, as in the BIOS.
struct named_key {
    std::string_view name;
    key plain, shift, ctrl, alt;
};
constexpr key fn(std::uint8_t scan) { return {scan, 0}; }
constexpr std::array<named_key, 43> named_keys = {{
    {"Escape", {0x01, 0x1B}, {0x01, 0x1B}, {0x01, 0x1B}, fn(0x01)},
    {"Enter", {0x1C, 0x0D}, {0x1C, 0x0D}, {0x1C, 0x0A}, fn(0x1C)},
    {"Backspace", {0x0E, 0x08}, {0x0E, 0x08}, {0x0E, 0x7F}, fn(0x0E)},
    {"Tab", {0x0F, 0x09}, fn(0x0F), fn(0x94), fn(0xA5)},
    {"Up", fn(0x48), fn(0x48), fn(0x8D), fn(0x98)},
    {"Down", fn(0x50), fn(0x50), fn(0x91), fn(0xA0)},
    {"Left", fn(0x4B), fn(0x4B), fn(0x73), fn(0x9B)},
    {"Right", fn(0x4D), fn(0x4D), fn(0x74), fn(0x9D)},
    {"Home", fn(0x47), fn(0x47), fn(0x77), fn(0x97)},
    {"Find", fn(0x47), fn(0x47), fn(0x77), fn(0x97)},  // VT220 name of ESC[1~, Home on a PC
    {"End", fn(0x4F), fn(0x4F), fn(0x75), fn(0x9F)},
    {"Select", fn(0x4F), fn(0x4F), fn(0x75), fn(0x9F)},  // VT220 name of ESC[4~, End on a PC
    {"PageUp", fn(0x49), fn(0x49), fn(0x84), fn(0x99)},
    {"PageDown", fn(0x51), fn(0x51), fn(0x76), fn(0xA1)},
    {"Insert", fn(0x52), fn(0x52), fn(0x92), fn(0xA2)},
    {"Delete", fn(0x53), fn(0x53), fn(0x93), fn(0xA3)},
    {"Begin", fn(0x4C), fn(0x4C), fn(0x8F), fn(0x4C)},
    // The numeric keypad: each key gives the scan code of the key it carries. Keypad digits
    // reach us as their own codes only in application mode, so they act as the cursor keys
    // printed on them; digits typed with NumLock on arrive as plain digits.
    {"KP7", fn(0x47), fn(0x47), fn(0x77), fn(0x97)},
    {"KP8", fn(0x48), fn(0x48), fn(0x8D), fn(0x98)},
    {"KP9", fn(0x49), fn(0x49), fn(0x84), fn(0x99)},
    {"KP4", fn(0x4B), fn(0x4B), fn(0x73), fn(0x9B)},
    {"KP5", fn(0x4C), fn(0x4C), fn(0x8F), fn(0x4C)},
    {"KP6", fn(0x4D), fn(0x4D), fn(0x74), fn(0x9D)},
    {"KP1", fn(0x4F), fn(0x4F), fn(0x75), fn(0x9F)},
    {"KP2", fn(0x50), fn(0x50), fn(0x91), fn(0xA0)},
    {"KP3", fn(0x51), fn(0x51), fn(0x76), fn(0xA1)},
    {"KP0", fn(0x52), fn(0x52), fn(0x92), fn(0xA2)},
    {"KPPeriod", fn(0x53), fn(0x53), fn(0x93), fn(0xA3)},
    {"KPComma", fn(0x53), fn(0x53), fn(0x93), fn(0xA3)},
    {"KPDiv", {0x35, '/'}, {0x35, '/'}, fn(0x95), fn(0xA4)},
    {"KPMult", {0x37, '*'}, {0x37, '*'}, fn(0x96), fn(0x37)},
    {"KPMinus", {0x4A, '-'}, {0x4A, '-'}, fn(0x8E), fn(0x4A)},
    {"KPPlus", {0x4E, '+'}, {0x4E, '+'}, fn(0x90), fn(0x4E)},
    {"KPEnter", {0x1C, 0x0D}, {0x1C, 0x0D}, {0x1C, 0x0A}, fn(0xA6)},
    {"KPEquals", {0x0D, '='}, {0x0D, '='}, {0x0D, '='}, fn(0x83)},
    {"F11", fn(0x85), fn(0x87), fn(0x89), fn(0x8B)},
    {"F12", fn(0x86), fn(0x88), fn(0x8A), fn(0x8C)},
    // The Linux console and rxvt send Shift+F3..F10 as F13..F20 (Shift+F1/F2 come as F11/F12).
    {"F13", fn(0x56), fn(0x56), fn(0x56), fn(0x56)},
    {"F14", fn(0x57), fn(0x57), fn(0x57), fn(0x57)},
    {"F15", fn(0x58), fn(0x58), fn(0x58), fn(0x58)},
    {"F16", fn(0x59), fn(0x59), fn(0x59), fn(0x59)},
    {"F17", fn(0x5A), fn(0x5A), fn(0x5A), fn(0x5A)},
    {"F18", fn(0x5B), fn(0x5B), fn(0x5B), fn(0x5B)},
}};

key by_modifier(const named_key& k, int modifiers) {
    if (modifiers & mod_alt) return k.alt;
    if (modifiers & mod_ctrl) return k.ctrl;
    if (modifiers & mod_shift) return k.shift;
    return k.plain;
}

// F1-F10: 3B-44 plain, 54-5D with Shift, 5E-67 with Ctrl, 68-71 with Alt; F19/F20 are the
// Shift+F9/F10 of the Linux console.
std::optional<key> function_key(std::string_view name, int modifiers) {
    if (name.size() < 2 || name[0] != 'F') return std::nullopt;
    int n = 0;
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n == 19 || n == 20) return fn(static_cast<std::uint8_t>(0x54 + n - 11));
    if (n < 1 || n > 10) return std::nullopt;
    std::uint8_t base = 0x3B;
    if (modifiers & mod_alt) base = 0x68;
    else if (modifiers & mod_ctrl) base = 0x5E;
    else if (modifiers & mod_shift) base = 0x54;
    return fn(static_cast<std::uint8_t>(base + n - 1));
}

const main_key* find_main_key(char c, bool& shifted) {
    for (const auto& k : main_keys) {
        if (k.plain == c) {
            shifted = false;
            return &k;
        }
        if (k.shifted == c) {
            shifted = true;
            return &k;
        }
    }
    return nullptr;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<key> ascii_key(char c, int modifiers) {
    bool shifted = false;
    const main_key* k = find_main_key(c, shifted);
    if (!k) return std::nullopt;
    if (modifiers & mod_alt) {
        if (c == ' ') return key{0x39, 0x20};
        // Alt with the digit row gives 78h-83h; elsewhere the key's own scan code.
        if (k->scan >= 0x02 && k->scan <= 0x0D) return fn(static_cast<std::uint8_t>(k->scan + 0x76));
        return fn(k->scan);
    }
    if (modifiers & mod_ctrl) {
        if (is_letter(c)) return key{k->scan, static_cast<std::uint8_t>(c & 0x1F)};
        if (c == ' ' || c == '@' || c == '2') return key{0x03, 0x00};  // NUL, Ctrl+2 on a PC
        for (const auto& ck : ctrl_keys) {
            if (ck.c == c) return ck.k;
        }
        return key{k->scan, static_cast<std::uint8_t>(c)};
    }
    return key{k->scan, static_cast<std::uint8_t>(c)};
}

// The first code point of UTF-8 text, or 0xFFFD when it is not well formed.
char32_t first_code_point(std::string_view s) {
    if (s.empty()) return 0xFFFD;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
    if (extra < 0 || static_cast<int>(s.size()) < extra + 1) return 0xFFFD;
    char32_t u = b0 & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) u = (u << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return u;
}

std::optional<key> character_key(std::string_view text, int modifiers, bool eight_bit_meta) {
    const char32_t u = first_code_point(text);
    if (u < 0x80) return ascii_key(static_cast<char>(u), modifiers);
    if (eight_bit_meta && u >= 0x80 && u <= 0xFF) {
        const char low = static_cast<char>(u & 0x7F);
        if (low >= 0x20 && low < 0x7F) return ascii_key(low, modifiers | mod_alt);
    }
    // Any other character with a PC glyph arrives as if typed with Alt and the keypad.
    if (auto c = pc::cp437_from_unicode(u)) return key{0x00, *c};
    return std::nullopt;
}

}  // namespace

std::string_view base_name(std::string_view name) {
    while (name.size() > 2 && name[1] == '-' && (name[0] == 'C' || name[0] == 'M' || name[0] == 'S')) {
        name.remove_prefix(2);
    }
    return name;
}

std::optional<key> bios_key(const key_event& e, bool eight_bit_meta) {
    const int modifiers = e.text ? 0 : e.modifiers;
    const std::string_view name = e.text ? e.name : base_name(e.name);
    for (const auto& k : named_keys) {
        if (k.name == name) return by_modifier(k, modifiers);
    }
    if (auto f = function_key(name, modifiers)) return f;
    if (name == "Space") return ascii_key(' ', modifiers);
    // A character: one code point (possibly with modifiers in the name).
    if (!name.empty() && (name.size() == 1 || static_cast<unsigned char>(name[0]) >= 0x80)) {
        return character_key(name, modifiers, eight_bit_meta);
    }
    return std::nullopt;
}

}  // namespace term
