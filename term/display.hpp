// What the emulated display shows at one moment: the video mode, the page of display memory
// that mode draws from, and the cursor and border state. The front end compares one snapshot
// with the last one it drew, so an unchanged display costs almost nothing.
#pragma once

#include <array>
#include <cstdint>

namespace term {

inline constexpr int text_page_bytes = 80 * 25 * 2;
inline constexpr int graphics_bytes_per_line = 80;
inline constexpr int graphics_page_bytes = graphics_bytes_per_line * 480;

struct display_snapshot {
    std::uint8_t mode = 3;
    std::uint32_t mode_changes = 0;
    std::uint8_t cursor_column = 0, cursor_row = 0;
    std::uint8_t cursor_start = 6, cursor_end = 7;
    std::uint8_t border = 0;
    std::array<std::uint8_t, text_page_bytes> text{};          // text modes: character, attribute
    std::array<std::uint8_t, graphics_page_bytes> graphics{};  // graphics modes: 1 bit a pixel

    friend bool operator==(const display_snapshot&, const display_snapshot&) = default;
};

// How a mode is drawn.
enum class display_kind { colour_text, mono_text, graphics, blank };
struct mode_shape {
    display_kind kind = display_kind::blank;
    int columns = 80, rows = 25;  // text cells, or pixels in graphics modes
};
mode_shape shape_of(std::uint8_t mode);

// Copies the emulated PC's display state into `s` (only the page the mode draws from).
void capture(display_snapshot& s);

// Whether two snapshots show the same: the mode, cursor and border state, and the page the mode
// draws from (the other page is not compared: it is not shown, and the text page is a tenth of
// the graphics page).
bool same_picture(const display_snapshot& a, const display_snapshot& b);

}  // namespace term
