// Portable bitmaps (netpbm PBM): the binary form P4 and the plain form P1, read into packed rows
// with PBM's own sense of a bit (1 = black).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace agent {

struct pbm_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rows;  // (width + 7) / 8 bytes a row, leftmost pixel in bit 7
};

// True when the bytes begin with the P4 or P1 magic number.
bool looks_like_pbm(std::span<const std::uint8_t> file);
// Nothing, with the reason in `error`, when the file is not a whole PBM image.
std::optional<pbm_image> parse_pbm(std::span<const std::uint8_t> file, std::string& error);

}  // namespace agent
