// Menu texts made ready for a UTF-8 terminal: the code page 437 characters the console shows
// (a menu file's text is taken as UTF-8 or code page 437 by the one rule of
// pc/text_encoding.hpp), each written as its Unicode character, control codes as the PC's
// pictures of them so that nothing acts on the terminal.
#pragma once

#include <string>
#include <string_view>

#include "pc/text_encoding.hpp"

namespace watch {

// `pc_text` is code page 437, one byte a character.
std::string pc_text_to_utf8(std::string_view pc_text);
// A text of a file in `encoding`, as the console shows it, in UTF-8.
std::string file_text_to_utf8(std::string_view text, pc::text_encoding encoding);

// The characters of UTF-8 text (malformed bytes become U+FFFD).
std::u32string decode_utf8(std::string_view utf8);

// Any bytes (a file name, a message with one in it) made safe to print on a terminal: UTF-8
// kept, control codes as the PC's pictures of them (ESC is ←), C1 codes and malformed bytes as
// U+FFFD. Nothing in the result acts on the terminal.
std::string printable(std::string_view bytes);

// The number of terminal columns `utf8` takes, one per character.
std::size_t text_columns(std::string_view utf8);

}  // namespace watch
