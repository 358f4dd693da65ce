// The viewable modes' table and pages.
#include "station/modes.hpp"

#include <array>

#include "pc/video_bios.hpp"

namespace station {
namespace {

struct mode_row {
    std::uint8_t mode;
    std::string_view words;
};
constexpr std::array<mode_row, 8> modes{{
    {0x00, "40x25 Text - B/W"},
    {0x01, "40x25 Text - 16 Color"},
    {0x02, "80x25 Text - B/W"},
    {0x03, "80x25 Text - 16 Color"},
    {0x07, "80x25 Text - Monochrome"},
    {0x10, "640x350 Graphics - 16 -> 2 Color"},
    {0x11, "640x480 Graphics - 2 Color"},
    {0x12, "640x480 Graphics - 16 -> 2 Color"},
}};

const mode_row* row_of(std::uint8_t mode) {
    for (const mode_row& r : modes) {
        if (r.mode == mode) return &r;
    }
    return nullptr;
}

}  // namespace

std::optional<screen_page> page_for(std::uint8_t mode) {
    if (!row_of(mode)) return std::nullopt;
    const pc::mode_geometry g = pc::geometry_of(mode);
    if (!g.shown) return std::nullopt;
    return screen_page{g.segment, g.page_bytes()};
}

std::string_view mode_words(std::uint8_t mode) {
    const mode_row* r = row_of(mode);
    return r ? r->words : "not viewable";
}

}  // namespace station
