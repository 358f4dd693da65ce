// Reading a virtual console's cells and cursor.
#include "agent/vcsa.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

constexpr int page_columns = 80, page_rows = 25;
constexpr std::size_t header_size = 4;

// The Linux virtual console devices have major number 7; minors 128-191 are the vcsa ones (with
// the header and attributes), 0-63 the vcs ones (characters only) and 64-127 vcsu.
constexpr unsigned virtual_console_major = 7;
bool is_vcsa_device(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == virtual_console_major && minor(st.st_rdev) >= 128 &&
           minor(st.st_rdev) < 192;
}

std::string kind_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISCHR(st.st_mode) && major(st.st_rdev) == virtual_console_major) return "a virtual console without attributes";
    if (S_ISCHR(st.st_mode)) return "a character device other than a virtual console";
    return "not a device";
}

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
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!is_vcsa_device(st)) {
        error = "--vcsa " + path + " is not a virtual console (it is " + kind_of(st) +
                "); give its device, /dev/vcsaN";
        return nullptr;
    }
    return open_image(path, error);
}

std::unique_ptr<vcsa_console> vcsa_console::open_image(const std::string& path, std::string& error) {
    // Non-blocking: whatever it is, opening it must not wait (a FIFO would, for a writer).
    // Writable where allowed, for a box shown to the person at the console.
    pc::unique_fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    const bool writable = static_cast<bool>(fd);
    if (!fd) fd = pc::unique_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto console = std::make_unique<vcsa_console>(vcsa_console::opened{}, std::move(fd));
    console->writable_ = writable;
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

bool vcsa_console::cells::load() {
    contents_.resize(console_.buffer_.size());
    const ssize_t n = ::pread(console_.fd_.get(), contents_.data(), contents_.size(), 0);
    if (n < static_cast<ssize_t>(header_size)) {
        columns_ = rows_ = 0;
        return false;
    }
    contents_.resize(static_cast<std::size_t>(n));
    rows_ = contents_[0];
    columns_ = contents_[1];
    if (header_size + static_cast<std::size_t>(rows_ * columns_) * 2 > contents_.size()) columns_ = rows_ = 0;
    changed_rows_.assign(static_cast<std::size_t>(rows_), false);
    return columns_ > 0;
}

cell vcsa_console::cells::get(int column, int row) const {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return {};
    const std::size_t at = header_size + static_cast<std::size_t>(row * columns_ + column) * 2;
    return {contents_[at], contents_[at + 1]};
}

void vcsa_console::cells::put(int column, int row, cell c) {
    if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return;
    const std::size_t at = header_size + static_cast<std::size_t>(row * columns_ + column) * 2;
    contents_[at] = c.character;
    contents_[at + 1] = c.attribute;
    changed_rows_[static_cast<std::size_t>(row)] = true;
}

void vcsa_console::cells::store() {
    if (!console_.writable_) return;
    const std::size_t row_bytes = static_cast<std::size_t>(columns_) * 2;
    for (int row = 0; row < rows_; ++row) {
        if (!changed_rows_[static_cast<std::size_t>(row)]) continue;
        const std::size_t at = header_size + static_cast<std::size_t>(row) * row_bytes;
        if (::pwrite(console_.fd_.get(), contents_.data() + at, row_bytes, static_cast<off_t>(at)) < 0) return;
        changed_rows_[static_cast<std::size_t>(row)] = false;
    }
}

}  // namespace agent
