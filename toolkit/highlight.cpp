// The highlight bar and the window scroll, straight on display memory and the video BIOS.
#include "toolkit/highlight.hpp"

#include <algorithm>

#include "pc/conio.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace toolkit {
namespace {

// Writes `attribute` into every attribute byte of `row` of the current window.
void paint_row(std::int16_t row, std::uint8_t attribute) {
    pc::text_info ti;
    pc::gettextinfo(ti);
    const int r = std::clamp<int>(row, 1, std::max<int>(ti.screenheight, 1));
    const int first = (ti.wintop + r - 2) * 160 + (ti.winleft - 1) * 2;
    const int width = ti.winright - ti.winleft + 1;
    for (int j = 0; j < width; ++j)
        pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(first + 2 * j + 1), attribute);
}

}  // namespace

void highlight_on(std::int16_t row, std::uint8_t normalcolor) { paint_row(row, normalcolor); }
void highlight_off(std::int16_t row, std::uint8_t normalcolor) { paint_row(row, normalcolor); }
void lowlight(std::int16_t row) { paint_row(row, lowlight_color); }

void scrollwindow(std::uint8_t direction, std::uint8_t lines) {
    pc::text_info ti;
    pc::gettextinfo(ti);
    const auto top = static_cast<std::uint8_t>(ti.wintop - 1);
    const auto left = static_cast<std::uint8_t>(ti.winleft - 1);
    const auto bottom = static_cast<std::uint8_t>(ti.winbottom - 1);
    const auto right = static_cast<std::uint8_t>(ti.winright - 1);
    const int height = bottom - top + 1;
    lines = static_cast<std::uint8_t>(std::clamp<int>(lines, 1, std::max(height, 1)));
    if (direction == 0)
        pc::scroll_down(lines, ti.attribute, top, left, bottom, right);
    else
        pc::scroll_up(lines, ti.attribute, top, left, bottom, right);
}

}  // namespace toolkit
