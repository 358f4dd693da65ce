// Video BIOS services on page 0 (INT 10h) and the display state a front end draws from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

struct video_state {
    std::uint8_t cursor_start = 6;  // cursor shape: start scan line (bit 5 hides it)
    std::uint8_t cursor_end = 7;
    std::uint8_t border = 0;         // border colour 0-15
    std::uint32_t mode_changes = 0;  // counts set-mode calls, so a front end sees a switch
};
extern video_state video;

// Geometry of a mode as the front end shows it.
struct mode_geometry {
    bool graphics = false;
    bool monochrome = false;       // mode 7 attributes
    bool shown = false;            // false: a mode the display cannot show (blank)
    std::uint16_t segment = 0xB800;
    int columns = 80, rows = 25;   // text cells, or pixels for graphics
    // Bytes of its display page: two a cell in text, one bit a pixel in graphics; none for a
    // mode the display cannot show.
    constexpr std::size_t page_bytes() const {
        if (!shown) return 0;
        const auto cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
        return graphics ? cells / 8 : cells * 2;
    }
};
mode_geometry geometry_of(std::uint8_t mode);

// 00h: sets the mode, clears its display memory, homes the cursor. Modes 00h-03h, 07h, 10h, 11h
// and 12h show; any other number is stored as the mode and shows a blank display.
void set_mode(std::uint8_t mode);
std::uint8_t current_mode();  // from 0040:0049

// 01h: cursor start and end scan lines.
void set_cursor_shape(std::uint8_t start, std::uint8_t end);
bool cursor_hidden();

// 02h / 03h: page 0 cursor, 0-based column and row, kept in the BIOS data area.
void set_cursor_position(std::uint8_t column, std::uint8_t row);
std::uint8_t cursor_column();
std::uint8_t cursor_row();

// 06h / 07h: scroll the rectangle (0-based, inclusive) up or down by `lines` (0 clears it),
// filling freed lines with blanks in `attribute`.
void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
               std::uint8_t bottom, std::uint8_t right);
void scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                 std::uint8_t bottom, std::uint8_t right);

// 09h: writes `character` with `attribute` `count` times from the cursor, going on into the
// following rows (never past the end of the page); the cursor does not move.
void write_char_attr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);

// 10h/01h: border (overscan) colour.
void set_border(std::uint8_t colour);

// A fresh video card in mode 3 (tests, start-up).
void reset_video();

}  // namespace pc
