// Wrapping the lines and framing them.
#include "agent/cover_box.hpp"

#include <algorithm>
#include <string_view>

namespace agent {
namespace {

constexpr std::uint8_t top_left = 0xC9, top_right = 0xBB, bottom_left = 0xC8, bottom_right = 0xBC;
constexpr std::uint8_t horizontal = 0xCD, vertical = 0xBA;
constexpr int frame_and_margin = 4;  // a frame and a blank on either side

struct colours {
    std::uint8_t frame, text, title;
};

colours colours_of(cover::kind what, bool monochrome) {
    if (monochrome) return {0x70, 0x70, 0x70};
    if (what == cover::kind::lock) return {0x4F, 0x4F, 0x4E};  // white and yellow on red
    return {0x1F, 0x1F, 0x1E};                                   // white and yellow on blue
}

// `line` in pieces of at most `width`, broken after the last blank that fits where there is one.
void wrap_into(std::string_view line, std::size_t width, std::vector<std::string>& out) {
    if (line.empty()) out.emplace_back();
    while (!line.empty()) {
        if (line.size() <= width) {
            out.emplace_back(line);
            break;
        }
        std::size_t cut = line.rfind(' ', width);
        if (cut == std::string_view::npos || cut == 0) cut = width;
        out.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
}

}  // namespace

box lay_out(const cover& c, int columns, int rows, bool monochrome) {
    const std::string title = c.what == cover::kind::lock ? " Locked " : " Message ";
    const std::string footer = c.key_dismisses ? "Press any key" : "";
    const auto inside_most = static_cast<std::size_t>(std::max(1, columns - frame_and_margin));

    std::vector<std::string> lines;
    if (c.what == cover::kind::lock && c.lines.empty()) wrap_into(default_lock_notice, inside_most, lines);
    for (const std::string& l : c.lines) wrap_into(l, inside_most, lines);
    const int extra_rows = footer.empty() ? 4 : 5;  // the frame, a blank above and below, the footer
    const int most_lines = std::max(0, rows - extra_rows);
    if (static_cast<int>(lines.size()) > most_lines) lines.resize(static_cast<std::size_t>(most_lines));

    std::size_t inside = std::max(title.size() + 2, footer.size());
    for (const std::string& l : lines) inside = std::max(inside, l.size());
    inside = std::min(inside, inside_most);

    box b;
    b.width = static_cast<int>(inside) + frame_and_margin;
    b.height = static_cast<int>(lines.size()) + extra_rows;
    b.left = std::max(0, (columns - b.width) / 2);
    b.top = std::max(0, (rows - b.height) / 2);
    const colours k = colours_of(c.what, monochrome);
    b.cells.assign(static_cast<std::size_t>(b.width * b.height), cell{' ', k.text});
    const auto put = [&](int column, int row, std::uint8_t ch, std::uint8_t attribute) {
        if (column >= 0 && column < b.width) b.cells[static_cast<std::size_t>(row * b.width + column)] = {ch, attribute};
    };
    const auto write = [&](int column, int row, std::string_view text, std::uint8_t attribute) {
        for (std::size_t i = 0; i < text.size(); ++i)
            put(column + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attribute);
    };
    for (int row = 0; row < b.height; ++row) {
        const bool first = row == 0, last = row == b.height - 1;
        for (int column = 0; column < b.width; ++column) {
            const bool edge = column == 0 || column == b.width - 1;
            if (first || last) {
                const std::uint8_t corner = first ? (column == 0 ? top_left : top_right) : (column == 0 ? bottom_left : bottom_right);
                put(column, row, edge ? corner : horizontal, k.frame);
            } else if (edge) {
                put(column, row, vertical, k.frame);
            }
        }
    }
    write((b.width - static_cast<int>(title.size())) / 2, 0, title, k.title);
    for (std::size_t i = 0; i < lines.size(); ++i) write(2, 2 + static_cast<int>(i), lines[i], k.text);
    if (!footer.empty()) write((b.width - static_cast<int>(footer.size())) / 2, b.height - 2, footer, k.title);
    return b;
}

}  // namespace agent
