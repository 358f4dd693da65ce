// Cursor shapes and runs of one character, through the video BIOS.
#include "toolkit/cursor.hpp"

#include "pc/video_bios.hpp"

namespace toolkit {

// Bit 5 of the start line hides the cursor; the end line is left as it was.
void cursor_off() { pc::set_cursor_shape(0x20, pc::video.cursor_end); }
void cursor_normal() { pc::set_cursor_shape(6, 7); }
void cursor_block() { pc::set_cursor_shape(0, 7); }

void bioswrite(std::uint8_t outbyte, std::uint16_t qty, std::uint8_t color) {
    pc::write_char_attr(outbyte, color, qty);
}

}  // namespace toolkit
