// Loading a screen file: telling the forms apart, and drawing each into display memory.
#include "agent/screen_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <vector>

#include "agent/cell_mapping.hpp"
#include "agent/pbm.hpp"
#include "agent/text_screen.hpp"
#include "pc/memory.hpp"
#include "pc/text_encoding.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

// The largest file read: a graphics page and then some; a text file beyond it is cut.
constexpr std::size_t largest_file = 256 * 1024;
constexpr int tab_width = 8;
constexpr std::uint8_t dos_end_of_file = 0x1A;

std::string mode_text(std::uint8_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", mode);
    return text;
}

void show_raw(std::span<const std::uint8_t> bytes, std::uint8_t mode) {
    pc::set_mode(mode);
    pc::write_block(pc::linear(pc::geometry_of(mode).segment, 0), bytes);
}

bool show_picture(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> mode, std::string& error) {
    const std::optional<pbm_image> image = parse_pbm(bytes, error);
    if (!image) return false;
    if (image->width != 640 || (image->height != 350 && image->height != 480)) {
        error = "a PBM image of " + std::to_string(image->width) + "x" + std::to_string(image->height) +
                " pixels; it must be 640x350 (mode 10h) or 640x480 (mode 11h or 12h)";
        return false;
    }
    const std::uint8_t chosen = mode.value_or(image->height == 350 ? 0x10 : 0x12);
    const pc::mode_geometry g = pc::geometry_of(chosen);
    if (!g.graphics || g.rows != image->height) {
        error = "a " + std::to_string(image->height) + "-line picture cannot be shown in mode " + mode_text(chosen);
        return false;
    }
    // PBM marks black pixels; the display lights the set bits.
    std::vector<std::uint8_t> lit(image->rows.size());
    for (std::size_t i = 0; i < lit.size(); ++i) lit[i] = static_cast<std::uint8_t>(~image->rows[i]);
    show_raw(lit, chosen);
    return true;
}

bool show_dump(std::span<const std::uint8_t> bytes, std::uint8_t mode, std::string& error) {
    const std::optional<std::size_t> size = page_size(mode);
    if (!size) {
        error = "mode " + mode_text(mode) + " has no display page to load a dump into";
        return false;
    }
    if (bytes.size() != *size) {
        error = std::to_string(bytes.size()) + " bytes, but a dump of mode " + mode_text(mode) + " has " +
                std::to_string(*size) + " (leave out --mode for a text file)";
        return false;
    }
    show_raw(bytes, mode);
    return true;
}

}  // namespace

std::optional<std::size_t> page_size(std::uint8_t mode) {
    switch (mode) {
    case 0x00: case 0x01: return 2000;
    case 0x02: case 0x03: case 0x07: return 4000;
    case 0x10: return 28000;
    case 0x11: case 0x12: return 38400;
    default: return std::nullopt;
    }
}

void draw_text_file(std::span<const std::uint8_t> bytes, std::uint8_t mode) {
    pc::set_mode(mode);
    const int rows = text_rows();
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text = text.substr(0, text.find(static_cast<char>(dos_end_of_file)));
    // The one rule for text files: UTF-8 when it is all valid UTF-8 with a multi-byte
    // character, else code page 437; KESTRO_CHARSET forces either.
    const pc::text_encoding encoding = pc::encoding_of(text);
    if (encoding == pc::text_encoding::utf8 && text.starts_with(pc::utf8_byte_order_mark))
        text.remove_prefix(pc::utf8_byte_order_mark.size());
    int column = 0, row = 0;
    for (std::size_t at = 0; at < text.size() && row < rows;) {
        const pc::pc_character c = pc::next_character(text, at, encoding);
        at += c.length;
        if (c.byte == '\n') {
            column = 0;
            ++row;
        } else if (c.byte == '\r') {
            // DOS line ends: the line feed does the work.
        } else if (c.byte == '\t') {
            column = (column / tab_width + 1) * tab_width;
        } else {
            // Other control codes show as the PC's pictures of them; what passes the row's end
            // is cut.
            put_cell(column++, row, c.byte, 0x07);
        }
    }
    pc::set_cursor_position(0, static_cast<std::uint8_t>(std::min(row, rows - 1)));
}

bool show_screen_bytes(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> mode, std::string& error) {
    if (looks_like_pbm(bytes)) return show_picture(bytes, mode, error);
    if (mode) return show_dump(bytes, *mode, error);
    draw_text_file(bytes);
    return true;
}

bool load_screen_file(const std::string& path, std::optional<std::uint8_t> mode, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes(largest_file + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // Only a text file may be longer than any page; the rest are judged whole.
    if (bytes.size() > largest_file && (mode || looks_like_pbm(bytes))) {
        error = path + ": too large for a screen";
        return false;
    }
    if (!show_screen_bytes(bytes, mode, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace agent
