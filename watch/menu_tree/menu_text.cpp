// Menu texts in UTF-8.
#include "watch/menu_tree/menu_text.hpp"

#include "pc/cp437.hpp"

namespace watch {

std::string pc_text_to_utf8(std::string_view pc_text) {
    std::string out;
    for (char c : pc_text) {
        const auto b = static_cast<std::uint8_t>(c);
        pc::append_utf8(out, b < 0x20 || b >= 0x7F ? pc::cp437_glyph(b) : char32_t(b));
    }
    return out;
}

std::string file_text_to_utf8(std::string_view text, pc::text_encoding encoding) {
    return pc_text_to_utf8(pc::to_cp437(text, encoding));
}

std::size_t text_columns(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) >> 6) != 2) ++n;
    }
    return n;
}

}  // namespace watch
