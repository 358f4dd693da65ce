// Which character set a text file is written in, and its characters as the PC shows them.
//
// The one rule for every text file the programs read (menu and layout files, files in the viewer,
// the agent's text screens): a text that is entirely valid UTF-8 and holds at least one multi-byte
// character is UTF-8; anything else (plain ASCII included, where both agree) is code page 437.
// KESTRO_CHARSET=utf-8 or cp437 forces either; auto, unset or anything else applies the rule.
// Characters of a UTF-8 text that code page 437 lacks show as the nearest glyph it has, else '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

enum class text_encoding : std::uint8_t { cp437, utf8 };
enum class charset_choice : std::uint8_t { automatic, utf8, cp437 };

inline constexpr std::string_view charset_variable = "KESTRO_CHARSET";

// "auto", "utf-8" (or "utf8"), "cp437" (or "437"), in any case; nothing for other words.
std::optional<charset_choice> parse_charset(std::string_view word);
// The setting in the environment; automatic when unset or not understood.
charset_choice charset_setting();

// Reads a text piece by piece and tells whether all of it so far is valid UTF-8 (shortest forms,
// no surrogates, nothing past U+10FFFF) and whether it held a multi-byte character.
class utf8_check {
public:
    void feed(std::string_view bytes);
    bool valid_so_far() const { return valid_; }
    // Valid and not stopped in the middle of a character.
    bool valid() const { return valid_ && pending_ == 0; }
    bool multibyte() const { return multibyte_; }

private:
    bool valid_ = true;
    bool multibyte_ = false;
    int pending_ = 0;                 // continuation bytes still to come
    std::uint8_t low_ = 0x80, high_ = 0xBF;  // range of the next continuation byte
};

// The rule applied to what a check has seen (the whole text, or all of it read so far).
text_encoding encoding_of(const utf8_check& seen, charset_choice choice = charset_setting());
text_encoding encoding_of(std::string_view text, charset_choice choice = charset_setting());

// The code page 437 byte that shows `u`: its own, else the nearest look-alike, else '?'.
// Characters below 0x80 are their own byte (control codes show as the PC's pictures of them).
std::uint8_t cp437_near(char32_t u);

// One character of `text` at `at`: its code page 437 byte and how many bytes it takes. In code
// page 437 every byte is a character; in UTF-8 a byte that begins no whole character is one '?'.
struct pc_character {
    std::uint8_t byte;
    std::size_t length;
};
pc_character next_character(std::string_view text, std::size_t at, text_encoding encoding);

// The byte-order mark a UTF-8 text may begin with; it is no character of the text.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// `text` as code page 437 bytes, one a character (a UTF-8 text's byte-order mark dropped).
std::string to_cp437(std::string_view text, text_encoding encoding);

}  // namespace pc
