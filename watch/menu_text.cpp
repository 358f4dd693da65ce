// Menu texts in UTF-8.
#include "watch/menu_text.hpp"

#include "pc/cp437.hpp"

namespace watch {
namespace {

// Length of the UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    }
    return n;
}

bool is_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string menu_text_to_utf8(std::string_view bytes) {
    std::string out;
    const bool utf8 = is_utf8(bytes);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (utf8 && b >= 0x80) {
            out += c;
        } else {
            // Control characters would act on the terminal: shown as the PC shows them.
            pc::append_utf8(out, b < 0x20 || b == 0x7F || b >= 0x80 ? pc::cp437_glyph(b) : char32_t(b));
        }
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
