// Putting a screen copy together.
#include "watch/stations/screen_copy.hpp"

#include <algorithm>

namespace watch {

void screen_assembly::begin(std::uint8_t mode) {
    page_ = station::page_for(mode).value_or(station::screen_page{});
    mode_ = mode;
    asked_ = received_ = 0;
    active_ = page_.bytes > 0;
    have_.assign(page_.blocks(), false);
    bytes_.resize(page_.bytes);
}

bool screen_assembly::add(std::uint16_t offset, std::span<const std::uint8_t> block, std::uint8_t cursor_column,
                          std::uint8_t cursor_row) {
    if (!active_ || offset % station::block_size != 0) return false;
    const std::size_t i = offset / station::block_size;
    if (i >= asked_ || have_[i]) return false;  // not asked for, or here already
    const std::size_t at = page_.block_offset(i);
    const std::size_t n = std::min(block.size(), page_.bytes - at);
    std::copy_n(block.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
    have_[i] = true;
    cursor_column_ = cursor_column;
    cursor_row_ = cursor_row;
    return ++received_ == page_.blocks();
}

void screen_assembly::refresh(std::uint16_t offset, std::span<const std::uint8_t> block, std::uint8_t cursor_column,
                              std::uint8_t cursor_row) {
    if (!active_ || offset % station::block_size != 0) return;
    const std::size_t i = offset / station::block_size;
    if (i >= have_.size()) return;
    cursor_column_ = cursor_column;
    cursor_row_ = cursor_row;
    if (!have_[i]) return;  // its answer, still to come, is at least as new
    const std::size_t at = page_.block_offset(i);
    std::copy_n(block.begin(), std::min(block.size(), page_.bytes - at), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool screen_assembly::finish(screen_copy& shown) {
    active_ = false;
    if (shown.valid && shown.mode == mode_ && shown.cursor_column == cursor_column_ && shown.cursor_row == cursor_row_ &&
        shown.bytes == bytes_)
        return false;
    ++shown.generation;
    shown.valid = true;
    shown.mode = mode_;
    shown.cursor_column = cursor_column_;
    shown.cursor_row = cursor_row_;
    shown.bytes.swap(bytes_);
    return true;
}

}  // namespace watch
