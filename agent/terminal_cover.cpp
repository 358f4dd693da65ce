// Cells of code page 437 and PC attributes as terminal output.
#include "agent/terminal_cover.hpp"

#include "pc/cp437.hpp"

namespace agent {
namespace {

// ANSI's number of each of the PC's 8 base colours (PC 1 is blue, ANSI 1 red).
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string move_to(int column, int row) {
    return "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void draw_cell(std::string& out, const cell& c, std::uint8_t& pen) {
    if (c.attribute != pen) {
        out += attribute_sequence(c.attribute);
        pen = c.attribute;
    }
    pc::append_utf8(out, pc::cp437_glyph(c.character));
}

void draw_box(std::string& out, const box& b) {
    std::uint8_t pen = 0xFF;  // none yet: the first cell sets it
    out += "\033[0m";
    for (int row = 0; row < b.height; ++row) {
        out += move_to(b.left, b.top + row);
        for (int column = 0; column < b.width; ++column) draw_cell(out, b.at(column, row), pen);
    }
}

}  // namespace

std::string attribute_sequence(std::uint8_t attribute) {
    const int fg = attribute & 15, bg = (attribute >> 4) & 7;
    std::string s = "\033[0;";
    s += std::to_string(fg >= 8 ? 90 + ansi_of_pc[fg - 8] : 30 + ansi_of_pc[fg]);
    s += ";" + std::to_string(40 + ansi_of_pc[bg]);
    if (attribute & 0x80) s += ";5";
    return s + "m";
}

std::string box_sequences(const box& b) {
    std::string out(drawing_begins);
    draw_box(out, b);
    out += drawing_ends;
    return out;
}

std::string covering_sequences(const box& b, int columns, int rows) {
    std::string out(drawing_begins);
    out += "\033[0;37;40m";
    const std::string blank_row(static_cast<std::size_t>(columns), ' ');
    for (int row = 0; row < rows; ++row) out += move_to(0, row) + blank_row;
    draw_box(out, b);
    out += drawing_ends;
    return out;
}

}  // namespace agent
