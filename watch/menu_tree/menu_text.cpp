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

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        bool ok = true;
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            ok = ok && (t >> 6) == 2;
            c = c << 6 | (t & 0x3F);
        }
        out += ok ? c : U'\uFFFD';
        i += ok ? n : 1;
    }
    return out;
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (const char32_t c : decode_utf8(bytes)) {
        if (c < 0x20 || c == 0x7F) pc::append_utf8(out, pc::cp437_glyph(static_cast<std::uint8_t>(c)));
        else if (c >= 0x80 && c < 0xA0) pc::append_utf8(out, U'\uFFFD');
        else pc::append_utf8(out, c);
    }
    return out;
}

std::size_t text_columns(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) >> 6) != 2) ++n;
    }
    return n;
}

}  // namespace watch
