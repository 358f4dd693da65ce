// Fitting the bottom line.
#include "watch/ui/key_line.hpp"

#include <algorithm>

#include "watch/menu_tree/menu_text.hpp"

namespace watch {
namespace {

std::string join(const std::vector<std::string_view>& keys) {
    std::string s;
    for (std::string_view k : keys) {
        if (!s.empty()) s += "  ";
        s += k;
    }
    return s;
}

int columns_of(std::string_view s) { return static_cast<int>(text_columns(s)); }

// `text` cut at the last blank that leaves it at most `width` columns (at `width` when none).
std::size_t break_at(std::string_view text, int width) {
    std::size_t bytes = 0;
    int cols = 0;
    std::size_t last_blank = std::string_view::npos;
    for (; bytes < text.size() && cols <= width; ++bytes) {
        const auto b = static_cast<unsigned char>(text[bytes]);
        if ((b >> 6) == 2) continue;
        if (cols == width) break;
        if (b == ' ') last_blank = bytes;
        ++cols;
    }
    if (bytes >= text.size()) return text.size();
    return last_blank != std::string_view::npos && last_blank > 0 ? last_blank : bytes;
}

}  // namespace

key_line_text fit_key_line(std::string_view left, const std::vector<std::string_view>& keys, int width) {
    key_line_text out;
    std::vector<std::string_view> shown = keys;
    const auto fits = [&] { return columns_of(left) + (shown.empty() ? 0 : 2 + columns_of(join(shown))) <= width; };
    // The keys give way, the last but one first: the last is the way to all of them.
    while (!fits() && shown.size() > 1) shown.erase(shown.end() - 2);
    if (!fits()) shown.clear();
    out.keys = join(shown);
    if (columns_of(left) <= width) {
        out.message_lines.emplace_back(left);
        return out;
    }
    const std::size_t cut = break_at(left, width);
    std::string_view rest = left.substr(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    out.message_lines = {std::string(left.substr(0, cut)), std::string(rest)};
    return out;
}

void draw_key_line(term::grid& g, std::string_view left, const std::vector<std::string_view>& keys, pen bar) {
    const int row = g.rows - 1;
    if (row < 0) return;
    const key_line_text t = fit_key_line(left, keys, g.cols);
    const int first = row - static_cast<int>(t.message_lines.size()) + 1;
    for (std::size_t k = 0; k < t.message_lines.size(); ++k) {
        const int r = first + static_cast<int>(k);
        if (r < 0) continue;
        fill_row(g, r, 0, g.cols, bar);
        put_text(g, r, 0, t.message_lines[k], bar);
    }
    if (!t.keys.empty()) put_text(g, row, g.cols - columns_of(t.keys), t.keys, bar);
}

}  // namespace watch
