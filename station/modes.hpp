// The video modes a console can show a station's screen in (00h-03h, 07h, 10h-12h): the words
// the console uses for each, and the page of display memory each draws from, read in 512-byte
// blocks (where the page lies, how many bytes, how many blocks, and where each block starts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "station/protocol.hpp"

namespace station {

struct screen_page {
    std::uint16_t segment = 0;
    std::size_t bytes = 0;
    std::size_t blocks() const { return (bytes + block_size - 1) / block_size; }
    // The offset of block `i` within the segment.
    std::uint16_t block_offset(std::size_t i) const { return static_cast<std::uint16_t>(i * block_size); }
};

// The page of a viewable mode; nothing for any other.
std::optional<screen_page> page_for(std::uint8_t mode);

// The console's words for a mode ("80x25 Text - 16 Color"), or "not viewable".
std::string_view mode_words(std::uint8_t mode);

}  // namespace station
