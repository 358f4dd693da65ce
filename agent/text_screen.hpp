// Drawing into the emulated display memory of the current text mode (B800h, or B000h in mode 7):
// cells of code page 437 characters and PC attributes, clipped to the page.
#pragma once

#include <cstdint>
#include <string_view>

#include "agent/cell_overlay.hpp"

namespace agent {

int text_columns();  // of the current mode: 40 or 80
int text_rows();     // 25

// Writes `text` from (column, row), 0-based, in `attribute`; what passes the row's end is cut.
void put_text(int column, int row, std::string_view text, std::uint8_t attribute);
// Writes `count` cells of `character` in `attribute` from (column, row), within the row.
void fill_cells(int column, int row, int count, std::uint8_t character, std::uint8_t attribute);
// Sets one cell.
void put_cell(int column, int row, std::uint8_t character, std::uint8_t attribute);

// The page of the current mode as cells to keep a box on: no columns in a graphics mode.
class display_page final : public cell_surface {
public:
    int columns() const override;
    int rows() const override;
    bool monochrome() const override;
    cell get(int column, int row) const override;
    void put(int column, int row, cell c) override;
};

}  // namespace agent
