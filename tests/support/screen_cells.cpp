// A small reader of the SGR sequences tmux writes in a capture.
#include "tests/support/screen_cells.hpp"

#include <array>
#include <cstdio>
#include <sstream>

namespace testsupport {
namespace {

std::vector<int> parameters(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ';')) out.push_back(part.empty() ? 0 : std::stoi(part));
    if (out.empty()) out.push_back(0);
    return out;
}

std::string rgb(int r, int g, int b) {
    char text[16];
    std::snprintf(text, sizeof text, "rgb:%02X%02X%02X", r & 0xFF, g & 0xFF, b & 0xFF);
    return text;
}

void apply_sgr(const std::vector<int>& p, cell& pen) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int n = p[i];
        if (n == 0) pen = cell{};
        else if (n == 1) pen.bold = true;
        else if (n == 4) pen.underline = true;
        else if (n == 5) pen.blink = true;
        else if (n == 7) pen.reverse = true;
        else if (n == 22) pen.bold = false;
        else if (n == 24) pen.underline = false;
        else if (n == 25) pen.blink = false;
        else if (n == 27) pen.reverse = false;
        else if (n >= 30 && n <= 37) pen.fg = "idx:" + std::to_string(n - 30);
        else if (n >= 40 && n <= 47) pen.bg = "idx:" + std::to_string(n - 40);
        else if (n >= 90 && n <= 97) pen.fg = "idx:" + std::to_string(n - 90 + 8);
        else if (n >= 100 && n <= 107) pen.bg = "idx:" + std::to_string(n - 100 + 8);
        else if (n == 39) pen.fg = "default";
        else if (n == 49) pen.bg = "default";
        else if ((n == 38 || n == 48) && i + 1 < p.size()) {
            std::string& target = n == 38 ? pen.fg : pen.bg;
            if (p[i + 1] == 5 && i + 2 < p.size()) {
                target = "idx:" + std::to_string(p[i + 2]);
                i += 2;
            } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                target = rgb(p[i + 2], p[i + 3], p[i + 4]);
                i += 4;
            }
        }
    }
}

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

}  // namespace

cell_grid parse_cells(const std::string& capture) {
    cell_grid grid;
    std::vector<cell> row;
    cell pen;
    for (std::size_t i = 0; i < capture.size();) {
        const char c = capture[i];
        if (c == '\n') {
            grid.push_back(std::move(row));
            row.clear();
            ++i;
        } else if (c == '\033' && i + 1 < capture.size() && capture[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
            if (end < capture.size() && capture[end] == 'm') apply_sgr(parameters(capture.substr(i + 2, end - i - 2)), pen);
            i = end + 1;
        } else if (c == '\033') {
            i += 2;  // other escapes (charset selection) carry no cell
        } else {
            const std::size_t n = utf8_length(static_cast<unsigned char>(c));
            cell k = pen;
            k.glyph = capture.substr(i, n);
            row.push_back(std::move(k));
            i += n;
        }
    }
    if (!row.empty()) grid.push_back(std::move(row));
    return grid;
}

bool is_pc_colour(const std::string& observed, int pc) {
    static constexpr std::array<const char*, 16> vga = {
        "rgb:000000", "rgb:0000AA", "rgb:00AA00", "rgb:00AAAA", "rgb:AA0000", "rgb:AA00AA", "rgb:AA5500", "rgb:AAAAAA",
        "rgb:555555", "rgb:5555FF", "rgb:55FF55", "rgb:55FFFF", "rgb:FF5555", "rgb:FF55FF", "rgb:FFFF55", "rgb:FFFFFF"};
    static constexpr std::array<int, 8> ansi_of_pc = {0, 4, 2, 6, 1, 5, 3, 7};
    const int ansi = ansi_of_pc[pc & 7] + (pc & 8);
    return observed == vga[pc & 15] || observed == "idx:" + std::to_string(ansi) ||
           (pc == 0 && observed == "default");
}

const cell& cell_at(const cell_grid& grid, int row, int column) {
    static const cell blank{" "};
    if (row < 0 || row >= static_cast<int>(grid.size())) return blank;
    const auto& cells = grid[row];
    if (column < 0 || column >= static_cast<int>(cells.size())) return blank;
    return cells[column];
}

std::pair<int, int> find_text(const cell_grid& grid, const std::string& text) {
    for (int row = 0; row < static_cast<int>(grid.size()); ++row) {
        const auto& cells = grid[row];
        for (std::size_t column = 0; column + text.size() <= cells.size(); ++column) {
            bool match = true;
            for (std::size_t i = 0; i < text.size() && match; ++i) match = cells[column + i].glyph == std::string(1, text[i]);
            if (match) return {row, static_cast<int>(column)};
        }
    }
    return {-1, -1};
}

std::string row_text(const cell_grid& grid, int row, int first, int count) {
    if (row < 0 || row >= static_cast<int>(grid.size())) return {};
    std::string text;
    const auto& cells = grid[row];
    const int end = count < 0 ? static_cast<int>(cells.size()) : std::min<int>(first + count, cells.size());
    for (int i = first; i < end; ++i) text += cells[i].glyph;
    return text;
}

}  // namespace testsupport
