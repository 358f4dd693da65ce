// Drawing the viewer's screen straight into colour text memory, one cell a byte, so that every
// byte of a file shows as its code page 437 character (control codes included).
#include "viewer/view_screen.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "pc/memory.hpp"

namespace viewer {
namespace {

constexpr int screen_rows = 25;
constexpr int title_row = 1, first_text_row = 2, help_row = 25;

void put_cell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    if (column < 1 || column > screen_columns || row < 1 || row > screen_rows) return;
    const auto offset = static_cast<std::uint16_t>(((row - 1) * screen_columns + (column - 1)) * 2);
    pc::poke(pc::colour_text_segment, offset, character);
    pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(offset + 1), attribute);
}

// Writes `text` from `column`, clipped at the right edge; returns the column after it.
int put_text(int column, int row, std::string_view text, std::uint8_t attribute) {
    for (const char c : text) put_cell(column++, row, static_cast<std::uint8_t>(c), attribute);
    return column;
}

void fill_row(int row, std::uint8_t attribute) {
    for (int column = 1; column <= screen_columns; ++column) put_cell(column, row, ' ', attribute);
}

// `text` cut to `width` columns; a cut keeps the end, after "...", as a file name's end says most.
std::string fit(std::string_view text, std::size_t width) {
    if (text.size() <= width) return std::string(text);
    if (width <= 3) return std::string(text.substr(0, width));
    return "..." + std::string(text.substr(text.size() - (width - 3)));
}

void draw_title(std::string_view name, std::string_view right) {
    fill_row(title_row, title_colour);
    const std::string_view label = " readme  ";
    const std::size_t room = screen_columns - label.size() - right.size() - 2;
    put_text(put_text(1, title_row, label, title_colour), title_row, fit(name, room), title_colour);
    put_text(static_cast<int>(screen_columns - right.size()), title_row, right, title_colour);
}

// The key help: key names in their own colour, each followed by what it does.
void draw_key_help() {
    struct entry {
        std::string_view keys, meaning;
    };
    static constexpr std::array<entry, 5> entries{{
        {"\x18\x19", "Line"},
        {"PgUp PgDn", "Page"},
        {"Home End", "Top/End"},
        {"\x1B\x1A", "Sideways"},
        {"Q Esc", "Quit"},
    }};
    fill_row(help_row, help_colour);
    int column = 2;
    for (const entry& e : entries) {
        column = put_text(column, help_row, e.keys, help_key_colour);
        column = put_text(column + 1, help_row, e.meaning, help_colour) + 3;
    }
}

void draw_text_area(const std::vector<std::string>& lines) {
    for (int r = 0; r < text_rows; ++r) {
        const int row = first_text_row + r;
        fill_row(row, text_colour);
        if (static_cast<std::size_t>(r) < lines.size()) put_text(1, row, lines[static_cast<std::size_t>(r)], text_colour);
    }
}

void draw_frame(int left, int top, int right, int bottom, std::uint8_t attribute) {
    for (int column = left + 1; column < right; ++column) {
        put_cell(column, top, 0xCD, attribute);     // =
        put_cell(column, bottom, 0xCD, attribute);
    }
    for (int row = top + 1; row < bottom; ++row) {
        put_cell(left, row, 0xBA, attribute);       // ||
        put_cell(right, row, 0xBA, attribute);
        for (int column = left + 1; column < right; ++column) put_cell(column, row, ' ', attribute);
    }
    put_cell(left, top, 0xC9, attribute);
    put_cell(right, top, 0xBB, attribute);
    put_cell(left, bottom, 0xC8, attribute);
    put_cell(right, bottom, 0xBC, attribute);
}

}  // namespace

// A line counted from the end: "end" for the last, "end-N" for N lines above it.
std::string from_end_text(std::size_t above_last) {
    return above_last == 0 ? "end" : "end-" + std::to_string(above_last);
}

std::string position_text(const position& p) {
    if (p.from_end) {
        const std::size_t shown = std::min<std::size_t>(p.top, text_rows);
        std::array<char, 96> text{};
        std::snprintf(text.data(), text.size(), "Lines %s to %s of %zu+  Col %zu", from_end_text(p.top - 1).c_str(),
                      from_end_text(p.top - shown).c_str(), p.line_count, p.left + 1);
        return text.data();
    }
    if (p.line_count == 0) return p.counting ? "Reading..." : "Empty file";
    const std::size_t last = std::min(p.top + text_rows, p.line_count);
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "Lines %zu-%zu of %zu%s  Col %zu", p.top + 1, last, p.line_count,
                  p.counting ? "+" : "", p.left + 1);
    return text.data();
}

void draw_page(const std::vector<std::string>& lines, const position& p, std::string_view name) {
    draw_title(name, position_text(p));
    draw_text_area(lines);
    draw_key_help();
}

std::string reason_text(std::error_code error) {
    if (error == std::errc::no_such_file_or_directory) return "No such file.";
    if (error == std::errc::is_a_directory) return "This is a directory, not a file.";
    if (error == std::errc::invalid_argument) return "This is not a regular file.";
    if (error == std::errc::permission_denied) return "Permission denied: the file cannot be read.";
    if (error == std::errc::not_enough_memory) return "Not enough memory to show this file.";
    return error.message() + ".";
}

void draw_error(std::string_view name, std::error_code error) {
    constexpr int left = 11, top = 9, right = 70, bottom = 15;
    constexpr std::size_t inner = right - left - 3;
    draw_title(name, "");
    for (int row = first_text_row; row < help_row; ++row) fill_row(row, text_colour);
    fill_row(help_row, help_colour);
    draw_frame(left, top, right, bottom, error_colour);
    put_text(left + (right - left + 1 - 8) / 2, top, " readme ", error_colour);
    put_text(left + 2, top + 2, fit("Cannot show: " + std::string(name), inner), error_colour);
    put_text(left + 2, top + 3, fit(reason_text(error), inner), error_colour);
    put_text(left + 2, top + 5, "Press any key.", error_colour);
}

}  // namespace viewer
