// Video BIOS services on page 0. Text modes keep character/attribute pairs at B800h (B000h for
// mode 7); the graphics modes keep one bit per pixel at A000h.
#include "pc/video_bios.hpp"

#include <algorithm>

#include "pc/memory.hpp"

namespace pc {

video_state video;

namespace {

struct text_page {
    std::uint16_t segment;
    int columns, rows;
};

text_page current_text_page() {
    const mode_geometry g = geometry_of(current_mode());
    if (g.graphics || !g.shown) return {colour_text_segment, 80, 25};
    return {g.segment, g.columns, g.rows};
}

std::uint32_t cell_address(const text_page& page, int column, int row) {
    return linear(page.segment, static_cast<std::uint16_t>((row * page.columns + column) * 2));
}

void clear_display(const mode_geometry& g) {
    auto mem = memory();
    if (g.graphics) {
        std::fill_n(mem.begin() + linear(graphics_segment, 0), 0x10000, std::uint8_t{0});
        return;
    }
    // Blank cells in light grey on black, on both text buffers a card of that kind would clear.
    const std::uint32_t base = linear(g.shown ? g.segment : colour_text_segment, 0);
    for (std::uint32_t i = 0; i < 0x8000; i += 2) {
        mem[base + i] = ' ';
        mem[base + i + 1] = 0x07;
    }
}

void scroll(bool up, std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
            std::uint8_t bottom, std::uint8_t right) {
    const text_page page = current_text_page();
    bottom = std::min<std::uint8_t>(bottom, page.rows - 1);
    right = std::min<std::uint8_t>(right, page.columns - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = static_cast<std::uint8_t>(height);
    auto mem = memory();
    const int width = right - left + 1;
    auto copy_row = [&](int from, int to) {
        std::copy_n(mem.begin() + cell_address(page, left, from), width * 2, mem.begin() + cell_address(page, left, to));
    };
    auto blank_row = [&](int row) {
        for (int c = left; c <= right; ++c) {
            mem[cell_address(page, c, row)] = ' ';
            mem[cell_address(page, c, row) + 1] = attribute;
        }
    };
    if (up) {
        for (int row = top; row + lines <= bottom; ++row) copy_row(row + lines, row);
        for (int row = bottom - lines + 1; row <= bottom; ++row) blank_row(row);
    } else {
        for (int row = bottom; row - lines >= top; --row) copy_row(row - lines, row);
        for (int row = top; row < top + lines; ++row) blank_row(row);
    }
}

}  // namespace

mode_geometry geometry_of(std::uint8_t mode) {
    switch (mode) {
        case 0x00: case 0x01: return {false, false, true, colour_text_segment, 40, 25};
        case 0x02: case 0x03: return {false, false, true, colour_text_segment, 80, 25};
        case 0x07: return {false, true, true, mono_text_segment, 80, 25};
        case 0x10: return {true, false, true, graphics_segment, 640, 350};
        case 0x11: case 0x12: return {true, false, true, graphics_segment, 640, 480};
        default: return {false, false, false, colour_text_segment, 80, 25};
    }
}

void set_mode(std::uint8_t mode) {
    const mode_geometry g = geometry_of(mode);
    poke(bios_data_segment, bda_video_mode, mode);
    pokew(bios_data_segment, bda_columns, static_cast<std::uint16_t>(g.graphics ? 80 : g.columns));
    clear_display(g);
    set_cursor_position(0, 0);
    video.cursor_start = 6;
    video.cursor_end = 7;
    ++video.mode_changes;
}

std::uint8_t current_mode() { return peek(bios_data_segment, bda_video_mode); }

void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
    video.cursor_start = start;
    video.cursor_end = end;
}

bool cursor_hidden() { return (video.cursor_start & 0x20) != 0; }

void set_cursor_position(std::uint8_t column, std::uint8_t row) {
    poke(bios_data_segment, bda_cursor, column);
    poke(bios_data_segment, bda_cursor + 1, row);
}

std::uint8_t cursor_column() { return peek(bios_data_segment, bda_cursor); }
std::uint8_t cursor_row() { return peek(bios_data_segment, bda_cursor + 1); }

void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
               std::uint8_t bottom, std::uint8_t right) {
    scroll(true, lines, attribute, top, left, bottom, right);
}

void scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                 std::uint8_t bottom, std::uint8_t right) {
    scroll(false, lines, attribute, top, left, bottom, right);
}

void write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
    const text_page page = current_text_page();
    const int cells = page.columns * page.rows;
    int at = cursor_row() * page.columns + cursor_column();
    auto mem = memory();
    for (; count > 0 && at < cells; --count, ++at) {
        const std::uint32_t address = linear(page.segment, static_cast<std::uint16_t>(at * 2));
        mem[address] = character;
        mem[address + 1] = attribute;
    }
}

void set_border(std::uint8_t colour) { video.border = colour & 0x0F; }

void reset_video() {
    video = video_state{};
    set_mode(3);
    video.mode_changes = 0;
}

}  // namespace pc
