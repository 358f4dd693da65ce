// The PBM header (magic, width, height, with comments and any white space between) and the
// raster in either form.
#include "agent/pbm.hpp"

#include <algorithm>
#include <cctype>

namespace agent {
namespace {

constexpr int largest_side = 4096;

// Reads the header's numbers and the plain raster's digits.
struct reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;

    bool at_end() const { return at >= bytes.size(); }
    void skip_space_and_comments() {
        while (!at_end()) {
            if (bytes[at] == '#') {
                while (!at_end() && bytes[at] != '\n') ++at;
            } else if (std::isspace(bytes[at])) {
                ++at;
            } else {
                return;
            }
        }
    }
    std::optional<int> number() {
        skip_space_and_comments();
        int value = 0;
        std::size_t digits = 0;
        while (!at_end() && std::isdigit(bytes[at]) && value <= largest_side) {
            value = value * 10 + (bytes[at++] - '0');
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return value;
    }
};

bool read_plain_raster(reader& r, pbm_image& image) {
    const std::size_t stride = (static_cast<std::size_t>(image.width) + 7) / 8;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            r.skip_space_and_comments();
            if (r.at_end()) return false;
            const std::uint8_t c = r.bytes[r.at++];
            if (c != '0' && c != '1') return false;
            if (c == '1') image.rows[y * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return true;
}

}  // namespace

bool looks_like_pbm(std::span<const std::uint8_t> file) {
    return file.size() >= 3 && file[0] == 'P' && (file[1] == '4' || file[1] == '1') && std::isspace(file[2]);
}

std::optional<pbm_image> parse_pbm(std::span<const std::uint8_t> file, std::string& error) {
    if (!looks_like_pbm(file)) return error = "not a PBM image (no P4 or P1 at its start)", std::nullopt;
    const bool plain = file[1] == '1';
    reader r{file, 2};
    const auto width = r.number();
    const auto height = r.number();
    if (!width || !height || *width <= 0 || *height <= 0 || *width > largest_side || *height > largest_side)
        return error = "PBM image with a missing or unusable width and height", std::nullopt;

    pbm_image image;
    image.width = *width;
    image.height = *height;
    const std::size_t stride = (static_cast<std::size_t>(image.width) + 7) / 8;
    image.rows.assign(stride * static_cast<std::size_t>(image.height), 0);
    if (plain) {
        if (!read_plain_raster(r, image)) return error = "PBM image whose pixels end early", std::nullopt;
        return image;
    }
    // One white-space byte ends the binary header; the raster follows.
    if (r.at_end() || !std::isspace(file[r.at])) return error = "PBM image with a malformed header", std::nullopt;
    ++r.at;
    if (file.size() - r.at < image.rows.size()) return error = "PBM image whose pixels end early", std::nullopt;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(r.at), image.rows.size(), image.rows.begin());
    return image;
}

}  // namespace agent
