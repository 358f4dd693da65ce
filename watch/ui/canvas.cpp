// Text into grid cells.
#include "watch/ui/canvas.hpp"

#include <algorithm>

#include "pc/cp437.hpp"

namespace watch {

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

int put_text(term::grid& g, int row, int col, std::string_view text, pen p, int width) {
    if (row < 0 || row >= g.rows || col >= g.cols) return 0;
    if (width < 0 || col + width > g.cols) width = g.cols - col;
    const std::u32string chars = decode_utf8(text);
    const int n = std::min<int>(width, static_cast<int>(chars.size()));
    for (int i = 0; i < n; ++i) {
        if (col + i < 0) continue;
        term::cell& c = g.at(row, col + i);
        const bool cut = i == width - 1 && static_cast<int>(chars.size()) > width;
        // Control characters would act on the terminal.
        const char32_t ch = chars[static_cast<std::size_t>(i)];
        c = term::cell{cut ? U'…' : (ch < 0x20 || ch == 0x7F ? U'?' : ch), p.fg, p.bg, false, p.underline, false};
    }
    return n;
}

void fill_row(term::grid& g, int row, int col, int width, pen p) {
    if (row < 0 || row >= g.rows) return;
    for (int i = std::max(0, col); i < std::min(g.cols, col + width); ++i) g.at(row, i) = term::cell{U' ', p.fg, p.bg};
}

void clear(term::grid& g) { std::fill(g.cells.begin(), g.cells.end(), term::cell{}); }

std::string fit(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t cols = 0;
    for (char32_t c : decode_utf8(text)) {
        if (cols == width) break;
        pc::append_utf8(out, c);
        ++cols;
    }
    out.append(width - cols, ' ');
    return out;
}

}  // namespace watch
