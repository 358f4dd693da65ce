// A station's screen as the overview holds it: the copy being put together block by block, and
// the last whole copy, which is what is shown. The page each mode draws from is the station
// library's (station/modes.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "station/modes.hpp"

namespace watch {

// One whole copy of a screen.
struct screen_copy {
    bool valid = false;
    std::uint8_t mode = 3;
    std::uint8_t cursor_column = 0, cursor_row = 0;
    std::vector<std::uint8_t> bytes;  // the page, station::page_for(mode)->bytes long
    std::uint64_t generation = 0;     // changes when any of the above does
};

// A copy being read: blocks are asked for in order, several may be out at once, and their
// answers go where their offsets say, in whatever order they come; done when every block of
// the page has come.
class screen_assembly {
public:
    // Starts a copy of the page of `mode` (which must have one).
    void begin(std::uint8_t mode);
    bool active() const { return active_; }
    std::uint8_t mode() const { return mode_; }
    std::uint16_t segment() const { return page_.segment; }
    // Whether a block of the page is still to be asked for, and the next one's offset (which
    // then counts as asked).
    bool more_to_ask() const { return active_ && asked_ < page_.blocks(); }
    std::uint16_t ask_next() { return page_.block_offset(asked_++); }
    // Adds the block at `offset` (one asked for); true when it completed the page. The cursor
    // of the latest answer is the copy's.
    bool add(std::uint16_t offset, std::span<const std::uint8_t> block, std::uint8_t cursor_column, std::uint8_t cursor_row);
    // A newer state of the block at `offset` (sent by the station as it changed): taken in place
    // of the answer already here, so the copy being read does not show the block as it was.
    void refresh(std::uint16_t offset, std::span<const std::uint8_t> block, std::uint8_t cursor_column, std::uint8_t cursor_row);
    // The finished copy, swapped into `shown` (whose old buffer is kept for the next copy).
    // False when it is the same screen as `shown` already was.
    bool finish(screen_copy& shown);
    void abandon() { active_ = false; }

private:
    bool active_ = false;
    std::uint8_t mode_ = 0;
    station::screen_page page_;
    std::size_t asked_ = 0, received_ = 0;
    std::vector<bool> have_;  // a block's answer came
    std::uint8_t cursor_column_ = 0, cursor_row_ = 0;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace watch
