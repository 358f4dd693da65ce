// Lines of menu and layout files: the value after "=", whether a menu line is an item, and the
// split of an item line into its displayed and hidden texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/text_buffer.hpp"

namespace menus {

// A line as read: at most 131 characters and the terminator.
inline constexpr std::size_t line_characters = 131;
using line_buffer = std::array<char, line_characters + 1>;

// The text held in a zero-terminated buffer.
template <std::size_t N>
std::string_view text_of(const std::array<char, N>& buffer) {
    return pc::text_in(buffer);
}

// Replaces `intext`, in place, by what follows its first "=", line end included. A line with no
// "=" holds no value and becomes empty. Returns 0.
std::int16_t textafterequal(line_buffer& intext);

// -1 when `x` is an item line; otherwise 0, or the position of the "*}" that makes it a comment.
// Empty lines, lines that are a line end alone and lines beginning with "/" are no items.
std::int16_t test_dataitem(std::string_view x);

// Splits item line `x`: `d` receives what stands before the first "{" (all of `x` without one),
// cut to `tw` characters; `h` what follows that "{" up to the next "}" or the end of `x`, empty
// without a "{". Both are cut to their 79 characters at most.
void breaktext(std::string_view x, std::array<char, 80>& d, std::array<char, 80>& h, std::int16_t tw);

// Why an item line's hidden text cannot be kept whole. Such an item is still listed with its
// displayed text, but choosing it runs nothing and says why.
enum class refusal : std::uint8_t {
    none,
    hidden_text_too_long,     // more than 79 characters between the braces
    hidden_text_runs_on,      // no "}" before the line was cut: the text goes on past its end
    brace_past_line_end,      // the line's first "{" stands after the characters a line holds
};

// The refusal of item line `x`. `line_cut`: the file's line went on beyond what `x` holds;
// `brace_in_rest`: the part left out holds a "{".
refusal refusal_of(std::string_view x, bool line_cut, bool brace_in_rest);

// Whether the hidden text of item line `x` is whole: at most 79 characters, and not running into
// the end of a line that was cut (`line_cut`).
bool hidden_text_fits(std::string_view x, bool line_cut);

// The two lines of the message window that says why a refused item runs nothing.
struct refusal_message {
    std::string_view first, second;
};
refusal_message message_for(refusal r);

}  // namespace menus
