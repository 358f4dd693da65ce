// The text encoding rule, the UTF-8 check, and characters without a code page 437 glyph.
#include "pc/text_encoding.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pc/cp437.hpp"

namespace pc {
namespace {

// Characters that code page 437 lacks, drawn with the nearest one it has. Sorted by code point.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 99> look_alikes = {{
    {0x00A6, '|'},  {0x00A8, '"'},  {0x00A9, 'c'},  {0x00AE, 'r'},  {0x00AF, '-'},  {0x00B3, '3'},
    {0x00B4, '\''}, {0x00B8, ','},  {0x00B9, '1'},  {0x00D7, 'x'},
    {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},  {0x2015, 0xC4},
    {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','},  {0x201C, '"'},  {0x201D, '"'},  {0x201E, '"'},
    {0x2026, '.'},  {0x2032, '\''}, {0x2033, '"'},  {0x2039, '<'},  {0x203A, '>'},  {0x20AC, 'E'},
    {0x2122, 'T'},  {0x21D0, 0x1B}, {0x21D1, 0x18}, {0x21D2, 0x1A}, {0x21D3, 0x19}, {0x21D4, 0x1D},
    {0x2212, '-'},  {0x2260, '#'},
    {0x2501, 0xC4}, {0x2503, 0xB3}, {0x2504, 0xC4}, {0x2505, 0xC4}, {0x2506, 0xB3}, {0x2507, 0xB3},
    {0x2508, 0xC4}, {0x2509, 0xC4}, {0x250A, 0xB3}, {0x250B, 0xB3}, {0x250F, 0xDA}, {0x2513, 0xBF},
    {0x2517, 0xC0}, {0x251B, 0xD9}, {0x2523, 0xC3}, {0x252B, 0xB4}, {0x2533, 0xC2}, {0x253B, 0xC1},
    {0x254B, 0xC5}, {0x254C, 0xC4}, {0x254E, 0xB3}, {0x256D, 0xDA}, {0x256E, 0xBF}, {0x256F, 0xD9},
    {0x2570, 0xC0}, {0x2594, 0xDF}, {0x2595, 0xDE},
    {0x25A1, 0xFE}, {0x25AA, 0xFE}, {0x25AB, 0xFE},                                  // squares
    {0x25B3, 0x1E}, {0x25B4, 0x1E}, {0x25B5, 0x1E}, {0x25B6, 0x10}, {0x25B7, 0x10}, {0x25B8, 0x10},
    {0x25B9, 0x10}, {0x25BB, 0x10}, {0x25BD, 0x1F}, {0x25BE, 0x1F}, {0x25BF, 0x1F}, {0x25C0, 0x11},
    {0x25C1, 0x11}, {0x25C2, 0x11}, {0x25C3, 0x11}, {0x25C5, 0x11}, {0x25C6, 0x04}, {0x25C7, 0x04},
    {0x25C9, 0x07}, {0x25CF, 0x07}, {0x25E6, 0x09},                                  // triangles, dots
    {0x2605, '*'},  {0x2606, '*'},  {0x2610, 0xFE}, {0x2611, 0xFB}, {0x2612, 'x'},
    {0x2713, 0xFB}, {0x2714, 0xFB}, {0x2717, 'x'},  {0x2718, 'x'},  {0x2794, 0x1A}, {0x27A1, 0x1A},
    {0xFEFF, ' '},
}};

// The plain letter of each accented Latin-1 letter U+00C0-U+00FF.
constexpr char latin1_letters[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";

// Braille cells by how much of the cell their dots cover: the shades, then the full block.
std::uint8_t braille_shade(char32_t u) {
    const int dots = std::popcount(static_cast<unsigned>(u - 0x2800));
    if (dots == 0) return ' ';
    if (dots <= 2) return 0xB0;  // ░
    if (dots <= 5) return 0xB1;  // ▒
    if (dots <= 7) return 0xB2;  // ▓
    return 0xDB;                 // █
}

std::optional<std::uint8_t> look_alike(char32_t u) {
    const auto* it = std::lower_bound(look_alikes.begin(), look_alikes.end(), u,
                                      [](const auto& entry, char32_t key) { return entry.first < key; });
    if (it != look_alikes.end() && it->first == u) return it->second;
    if (u >= 0x00C0 && u <= 0x00FF) return static_cast<std::uint8_t>(latin1_letters[u - 0x00C0]);
    if (u >= 0x2581 && u <= 0x2587) return 0xDC;  // lower eighths: the lower half block
    if (u >= 0x2589 && u <= 0x258B) return 0xDB;  // wide left blocks: the full block
    if (u >= 0x258D && u <= 0x258F) return 0xDD;  // narrow left blocks: the left half block
    if (u >= 0x2800 && u <= 0x28FF) return braille_shade(u);
    return std::nullopt;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// The length of the UTF-8 character that begins at `at`, and its value; 0 when no whole,
// shortest-form character begins there.
std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& value) {
    utf8_check check;
    const auto lead = static_cast<std::uint8_t>(s[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > s.size()) return 0;
    check.feed(s.substr(at, length));
    if (!check.valid()) return 0;
    value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = value << 6 | (static_cast<std::uint8_t>(s[at + i]) & 0x3F);
    return length;
}

}  // namespace

std::optional<charset_choice> parse_charset(std::string_view word) {
    if (same_word(word, "auto")) return charset_choice::automatic;
    if (same_word(word, "utf-8") || same_word(word, "utf8")) return charset_choice::utf8;
    if (same_word(word, "cp437") || same_word(word, "437")) return charset_choice::cp437;
    return std::nullopt;
}

charset_choice charset_setting() {
    const char* value = std::getenv(std::string(charset_variable).c_str());
    if (!value) return charset_choice::automatic;
    return parse_charset(value).value_or(charset_choice::automatic);
}

namespace {

// Where the first byte of 0x80 and above stands in `bytes` from `at` on, 8 bytes at a time
// (texts are mostly ASCII, and a large file is checked as it is read).
std::size_t next_non_ascii(std::string_view bytes, std::size_t at) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if (word & high_bits) break;
    }
    while (at < bytes.size() && static_cast<std::uint8_t>(bytes[at]) < 0x80) ++at;
    return at;
}

}  // namespace

void utf8_check::feed(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (!valid_) return;
        if (pending_ == 0) {
            at = next_non_ascii(bytes, at);
            if (at == bytes.size()) return;
        }
        const auto b = static_cast<std::uint8_t>(bytes[at]);
        if (pending_ > 0) {
            if (b < low_ || b > high_) {
                valid_ = false;
                return;
            }
            --pending_;
            low_ = 0x80;
            high_ = 0xBF;
            continue;
        }
        multibyte_ = true;
        // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            pending_ = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            pending_ = 2;
            if (b == 0xE0) low_ = 0xA0;
            if (b == 0xED) high_ = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            pending_ = 3;
            if (b == 0xF0) low_ = 0x90;
            if (b == 0xF4) high_ = 0x8F;
        } else {
            valid_ = false;
        }
    }
}

text_encoding encoding_of(const utf8_check& seen, charset_choice choice) {
    switch (choice) {
    case charset_choice::utf8: return text_encoding::utf8;
    case charset_choice::cp437: return text_encoding::cp437;
    case charset_choice::automatic: break;
    }
    return seen.valid() && seen.multibyte() ? text_encoding::utf8 : text_encoding::cp437;
}

text_encoding encoding_of(std::string_view text, charset_choice choice) {
    utf8_check check;
    if (choice == charset_choice::automatic) check.feed(text);
    return encoding_of(check, choice);
}

std::uint8_t cp437_near(char32_t u) {
    if (u < 0x80) return static_cast<std::uint8_t>(u);
    if (const auto exact = cp437_from_unicode(u)) return *exact;
    if (const auto similar = look_alike(u)) return *similar;
    return '?';
}

pc_character next_character(std::string_view text, std::size_t at, text_encoding encoding) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (encoding == text_encoding::cp437 || byte < 0x80) return {byte, 1};
    char32_t value = 0;
    const std::size_t length = decode_utf8(text, at, value);
    if (length == 0) return {'?', 1};
    return {cp437_near(value), length};
}

std::string to_cp437(std::string_view text, text_encoding encoding) {
    if (encoding == text_encoding::cp437) return std::string(text);
    if (text.starts_with(utf8_byte_order_mark)) text.remove_prefix(utf8_byte_order_mark.size());
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const pc_character c = next_character(text, at, encoding);
        out += static_cast<char>(c.byte);
        at += c.length;
    }
    return out;
}

}  // namespace pc
