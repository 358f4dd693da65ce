// PSF fonts read through zlib.
#include "watch/pictures/psf_font.hpp"

#include <zlib.h>

#include <map>

#include "pc/cp437.hpp"

namespace watch {
namespace {

constexpr std::size_t largest_font_file = 4 << 20;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The code points each glyph stands for, from a PSF 1 table (16-bit entries) or a PSF 2 table
// (UTF-8), each glyph's list ending with FFFFh / FFh; sequences (after FFFEh / FEh) are skipped.
std::map<char32_t, std::uint32_t> unicode_table(std::span<const std::uint8_t> table, bool psf2, std::uint32_t glyphs) {
    std::map<char32_t, std::uint32_t> of;
    std::uint32_t glyph = 0;
    bool in_sequence = false;
    for (std::size_t i = 0; i < table.size() && glyph < glyphs;) {
        char32_t u = 0;
        if (!psf2) {
            if (i + 1 >= table.size()) break;
            u = static_cast<char32_t>(table[i] | table[i + 1] << 8);
            i += 2;
            if (u == 0xFFFF) { ++glyph, in_sequence = false; continue; }
            if (u == 0xFFFE) { in_sequence = true; continue; }
        } else {
            const std::uint8_t b = table[i];
            if (b == 0xFF) { ++glyph, ++i, in_sequence = false; continue; }
            if (b == 0xFE) { in_sequence = true, ++i; continue; }
            const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
            u = n == 1 ? b : b & (0x7F >> n);
            for (std::size_t k = 1; k < n && i + k < table.size(); ++k) u = u << 6 | (table[i + k] & 0x3F);
            i += n;
        }
        if (!in_sequence) of.try_emplace(u, glyph);
    }
    return of;
}

bool read_file(const std::filesystem::path& file, std::vector<std::uint8_t>& out, std::string& error) {
    gzFile f = gzopen(file.c_str(), "rb");  // reads plain files as they are, too
    if (!f) {
        error = "cannot open the font " + file.string();
        return false;
    }
    std::uint8_t buffer[16384];
    int n = 0;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0 && out.size() < largest_font_file) out.insert(out.end(), buffer, buffer + n);
    const bool ok = n == 0;
    gzclose(f);
    if (!ok) error = "cannot read the font " + file.string();
    return ok;
}

}  // namespace

std::optional<psf_font> psf_font::parse(std::span<const std::uint8_t> b, std::string& error) {
    psf_font f;
    std::uint32_t glyphs = 0;
    std::size_t header = 0;
    bool has_table = false, psf2 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        glyphs = (b[2] & 1) ? 512 : 256;
        has_table = (b[2] & 6) != 0;
        f.width_ = 8;
        f.height_ = b[3];
        header = 4;
    } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {
        psf2 = true;
        header = le32(b, 8);
        has_table = (le32(b, 12) & 1) != 0;
        glyphs = le32(b, 16);
        // The sizes are checked before any arithmetic on them: a header may hold any value.
        const std::uint32_t height = le32(b, 24), width = le32(b, 28);
        if (width < 1 || width > 32 || height < 1 || height > 64 || le32(b, 20) != (width + 7) / 8 * height) {
            glyphs = 0;
        } else {
            f.height_ = static_cast<int>(height);
            f.width_ = static_cast<int>(width);
        }
    }
    if (glyphs < 256 || f.width_ < 1 || f.width_ > 32 || f.height_ < 1 || f.height_ > 64) {
        error = "not a PSF font with 256 glyphs";
        return std::nullopt;
    }
    f.row_bytes_ = static_cast<std::size_t>((f.width_ + 7) / 8);
    f.bytes_per_glyph_ = f.row_bytes_ * static_cast<std::size_t>(f.height_);
    const std::size_t bitmap_bytes = f.bytes_per_glyph_ * glyphs;
    if (header > b.size() || b.size() - header < bitmap_bytes) {
        error = "the font file is cut short";
        return std::nullopt;
    }
    f.bitmaps_.assign(b.begin() + static_cast<std::ptrdiff_t>(header),
                      b.begin() + static_cast<std::ptrdiff_t>(header + bitmap_bytes));
    std::map<char32_t, std::uint32_t> table;
    if (has_table) table = unicode_table(b.subspan(header + bitmap_bytes), psf2, glyphs);
    for (int c = 0; c < 256; ++c) {
        const auto found = table.find(pc::cp437_glyph(static_cast<std::uint8_t>(c)));
        f.glyph_of_[static_cast<std::size_t>(c)] = found != table.end() ? found->second : static_cast<std::uint32_t>(c);
    }
    return f;
}

std::optional<psf_font> psf_font::load(const std::filesystem::path& file, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!read_file(file, bytes, error)) return std::nullopt;
    auto f = parse(bytes, error);
    if (!f) error = file.string() + ": " + error;
    return f;
}

std::filesystem::path default_font_file() {
    return "/usr/share/consolefonts/default8x16.psf.gz";
}

}  // namespace watch
