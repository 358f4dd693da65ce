// Cell writes on the current text page.
#include "agent/text_screen.hpp"

#include <optional>

#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

pc::mode_geometry page() {
    const pc::mode_geometry g = pc::geometry_of(pc::current_mode());
    if (g.graphics || !g.shown) return pc::geometry_of(3);
    return g;
}

}  // namespace

int text_columns() { return page().columns; }
int text_rows() { return page().rows; }

void put_cell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    const pc::mode_geometry g = page();
    if (column < 0 || row < 0 || column >= g.columns || row >= g.rows) return;
    const auto offset = static_cast<std::uint16_t>((row * g.columns + column) * 2);
    pc::poke(g.segment, offset, character);
    pc::poke(g.segment, static_cast<std::uint16_t>(offset + 1), attribute);
}

void put_text(int column, int row, std::string_view text, std::uint8_t attribute) {
    for (char c : text) put_cell(column++, row, static_cast<std::uint8_t>(c), attribute);
}

void fill_cells(int column, int row, int count, std::uint8_t character, std::uint8_t attribute) {
    for (int i = 0; i < count; ++i) put_cell(column + i, row, character, attribute);
}

namespace {

// The geometry of the current mode when it shows text; nothing in a graphics mode.
std::optional<pc::mode_geometry> text_page() {
    const pc::mode_geometry g = pc::geometry_of(pc::current_mode());
    if (g.graphics || !g.shown) return std::nullopt;
    return g;
}

}  // namespace

int display_page::columns() const { return text_page() ? text_page()->columns : 0; }
int display_page::rows() const { return text_page() ? text_page()->rows : 0; }
bool display_page::monochrome() const { return pc::current_mode() == 7; }

cell display_page::get(int column, int row) const {
    const auto g = text_page();
    if (!g || column < 0 || row < 0 || column >= g->columns || row >= g->rows) return {};
    const auto offset = static_cast<std::uint16_t>((row * g->columns + column) * 2);
    return {pc::peek(g->segment, offset), pc::peek(g->segment, static_cast<std::uint16_t>(offset + 1))};
}

void display_page::put(int column, int row, cell c) {
    if (text_page()) put_cell(column, row, c.character, c.attribute);
}

}  // namespace agent
