// Menu texts (bytes as the menu files hold them) made ready for a UTF-8 terminal: a text that
// is valid UTF-8 with characters beyond ASCII is taken as UTF-8, anything else as code page 437,
// the PC's character set in which the console shows it.
#pragma once

#include <string>
#include <string_view>

namespace watch {

std::string menu_text_to_utf8(std::string_view bytes);

// The number of terminal columns `utf8` takes, one per character.
std::size_t text_columns(std::string_view utf8);

}  // namespace watch
