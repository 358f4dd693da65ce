// Reading a virtual console's cells and cursor.
#include "agent/vcsa.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

constexpr int page_columns = 80, page_rows = 25;
constexpr std::size_t header_size = 4;

}  // namespace

void show_vcsa(std::span<const std::uint8_t> contents) {
    if (contents.size() < header_size) return;
    const int lines = contents[0], columns = contents[1];
    if (pc::current_mode() != 3) pc::set_mode(3);
    const auto cells = contents.subspan(header_size);
    for (int row = 0; row < page_rows; ++row) {
        for (int column = 0; column < page_columns; ++column) {
            std::uint8_t character = ' ', attribute = 0x07;
            const std::size_t at = (static_cast<std::size_t>(row) * columns + column) * 2;
            if (row < lines && column < columns && at + 1 < cells.size()) {
                character = cells[at];
                attribute = cells[at + 1];
            }
            const auto offset = static_cast<std::uint16_t>((row * page_columns + column) * 2);
            pc::poke(pc::colour_text_segment, offset, character);
            pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(offset + 1), attribute);
        }
    }
    pc::set_cursor_position(contents[2], contents[3]);
}

std::unique_ptr<vcsa_console> vcsa_console::open(const std::string& path, std::string& error) {
    pc::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto console = std::make_unique<vcsa_console>(vcsa_console::opened{}, std::move(fd));
    if (!console->read_once()) {
        error = "cannot read " + path + ": " + (errno ? std::strerror(errno) : "not a virtual console's contents");
        return nullptr;
    }
    return console;
}

bool vcsa_console::read_once() {
    errno = 0;
    const ssize_t n = ::pread(fd_.get(), buffer_.data(), buffer_.size(), 0);
    if (n < static_cast<ssize_t>(header_size)) return false;
    show_vcsa(std::span<const std::uint8_t>(buffer_).first(static_cast<std::size_t>(n)));
    return true;
}

void vcsa_console::refresh() { read_once(); }

}  // namespace agent
