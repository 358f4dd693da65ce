// Text into grid cells.
#include "watch/ui/canvas.hpp"

#include <algorithm>

#include "pc/cp437.hpp"

namespace watch {

int put_text(term::grid& g, int row, int col, std::string_view text, pen p, int width) {
    if (row < 0 || row >= g.rows || col >= g.cols) return 0;
    if (width < 0 || col + width > g.cols) width = g.cols - col;
    const std::u32string chars = decode_utf8(text);
    const int n = std::min<int>(width, static_cast<int>(chars.size()));
    for (int i = 0; i < n; ++i) {
        if (col + i < 0) continue;
        term::cell& c = g.at(row, col + i);
        const bool cut = i == width - 1 && static_cast<int>(chars.size()) > width;
        // Control characters (C0, DEL and C1, which terminals also obey in UTF-8) would act on
        // the terminal.
        const char32_t ch = chars[static_cast<std::size_t>(i)];
        const bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
        c = term::cell{cut ? U'…' : (control ? U'?' : ch), p.fg, p.bg, false, p.underline, false};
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
