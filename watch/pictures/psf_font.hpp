// A code page 437 bitmap font from a PC screen font file (PSF 1 or 2, gzip-compressed or not),
// as the Linux console uses: the glyph for each of the 256 bytes, found through the file's
// Unicode table where it has one (so a font in another order still draws the PC's characters),
// else by position. kestro-watch draws text screens into pictures with it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace watch {

class psf_font {
public:
    // Reads a font file; nothing (with a reason) when it is missing or not a PSF font of at
    // least 256 glyphs, each at most 32 pixels wide and 64 high.
    static std::optional<psf_font> load(const std::filesystem::path& file, std::string& error);
    // Reads a font from its (uncompressed) bytes.
    static std::optional<psf_font> parse(std::span<const std::uint8_t> bytes, std::string& error);

    int width() const { return width_; }
    int height() const { return height_; }
    // Whether pixel (x, y) of the glyph for code page 437 byte `c` is set.
    bool pixel(std::uint8_t c, int x, int y) const {
        const std::size_t row = static_cast<std::size_t>(glyph_of_[c]) * bytes_per_glyph_ + static_cast<std::size_t>(y) * row_bytes_;
        return (bitmaps_[row + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
    }

private:
    int width_ = 8, height_ = 16;
    std::size_t row_bytes_ = 1, bytes_per_glyph_ = 16;
    std::vector<std::uint8_t> bitmaps_;
    std::array<std::uint32_t, 256> glyph_of_{};
};

// The font kestro-watch draws with: the VGA font of the console-data package, whose 256 glyphs
// are the whole of code page 437.
std::filesystem::path default_font_file();

}  // namespace watch
