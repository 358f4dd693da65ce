// A box kept on top of a text screen that something else goes on writing to (a program, the
// demo, keys typed from a console): the cells beneath the box are kept; a cell written over the
// box since it was drawn is what lies beneath from then on, and the box is drawn over it again;
// taking the box away puts back what lies beneath wherever the box still shows, so that the
// screen is as it would be had the box never been there.
#pragma once

#include <optional>
#include <vector>

#include "agent/cover_box.hpp"

namespace agent {

// Cells of a text screen that can be read and written: display memory, a virtual console.
class cell_surface {
public:
    virtual ~cell_surface() = default;
    // The screen's size; 0 columns when it shows no text now (a graphics mode).
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    virtual bool monochrome() const { return false; }
    virtual cell get(int column, int row) const = 0;
    virtual void put(int column, int row, cell c) = 0;
};

class cell_overlay {
public:
    // Shows `c` over the surface, or what shows instead, or (nothing) takes the box away.
    void show(const std::optional<cover>& c, cell_surface& s);
    // The surface may have been written to: keeps the box on top (laid out again when the
    // screen's size changed).
    void keep(cell_surface& s);
    bool showing() const { return drawn_; }
    // Whether a box can show on the surface now (it shows text).
    static bool shows_text(const cell_surface& s) { return s.columns() > 0 && s.rows() > 0; }

private:
    void draw(cell_surface& s);
    void take_away(cell_surface& s);

    std::optional<cover> cover_;
    bool drawn_ = false;
    box box_;
    std::vector<cell> beneath_;
    int columns_ = 0, rows_ = 0;
};

}  // namespace agent
