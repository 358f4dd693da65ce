// Loading a screen file: telling the forms apart, and drawing each into display memory.
#include "agent/screen_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "agent/cell_mapping.hpp"
#include "agent/pbm.hpp"
#include "agent/text_screen.hpp"
#include "pc/memory.hpp"
#include "pc/unique_fd.hpp"
#include "pc/text_encoding.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

// The largest file of each form that a screen can show. A raw page is at most 38400 bytes (mode
// 12h); a P4 picture is that and its header. A plain P1 picture of 640x480 has a digit a pixel and
// white space between them (two bytes a pixel in the usual layout, three with CR LF lines), then
// its header and comments. Text beyond its limit is cut: a screen shows 2000 characters.
constexpr std::size_t header_room = 64 * 1024;
constexpr std::size_t largest_page = 38400;
constexpr std::size_t largest_binary_picture = largest_page + header_room;
constexpr std::size_t largest_plain_picture = 640 * 480 * 3 + header_room;
constexpr std::size_t largest_text = 256 * 1024;
constexpr std::size_t largest_read = std::max({largest_binary_picture, largest_plain_picture, largest_text});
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
    const std::size_t bytes = pc::geometry_of(mode).page_bytes();
    if (bytes == 0) return std::nullopt;
    return bytes;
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

namespace {

// What a path names, for a message about a file that is not a regular one.
std::string kind_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "not a regular file";
}

// Up to `limit` bytes of a regular file; nothing, with the reason, for anything else (opening a
// FIFO does not wait for a writer, and a device is never read).
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::size_t limit,
                                                           std::string& error) {
    pc::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "--screen " + path + " is " + kind_of(st) + ", not a file";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(limit);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The limit that applies to this file's form, from its first bytes.
std::size_t limit_for(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> mode) {
    if (looks_like_pbm(bytes)) return bytes[1] == '1' ? largest_plain_picture : largest_binary_picture;
    if (mode) return largest_page;
    return largest_text;
}

}  // namespace

bool load_screen_file(const std::string& path, std::optional<std::uint8_t> mode, std::string& error) {
    std::optional<std::vector<std::uint8_t>> read = read_regular_file(path, largest_read + 1, error);
    if (!read) return false;
    std::vector<std::uint8_t>& bytes = *read;
    // Only a text file may be longer than its limit (it is cut); the rest are judged whole.
    const std::size_t limit = limit_for(bytes, mode);
    if (bytes.size() > limit) {
        if (mode || looks_like_pbm(bytes)) {
            error = path + ": too large for a screen (" + std::to_string(limit) + " bytes at most for its form)";
            return false;
        }
        bytes.resize(limit);
    }
    if (!show_screen_bytes(bytes, mode, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace agent
