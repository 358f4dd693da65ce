// The painter's bytes run through a terminal emulator (libvterm): after every update the
// emulator's screen must show the grid, cell by cell, whatever shorter forms the terminal
// allows (erase characters, erase line, repeat, background colour erase) and at every colour
// depth. A blank is compared by its background (and that it is not underlined), as that is all
// that shows of it.
#include <gtest/gtest.h>

extern "C" {
#include <vterm.h>
}

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/palette.hpp"
#include "term/painter.hpp"

namespace term {
namespace {

constexpr int rows = 25, cols = 80;

struct vterm_deleter {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};

class emulator {
public:
    emulator() : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        vterm_screen_reset(screen_, 1);
    }
    void feed(const std::string& bytes) { vterm_input_write(vt_.get(), bytes.data(), bytes.size()); }
    VTermScreenCell at(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    VTermPos cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &p);
        return p;
    }

private:
    std::unique_ptr<VTerm, vterm_deleter> vt_;
    VTermScreen* screen_ = nullptr;
};

// What the emulator shows for PC colour `pc` at `depth`, as a printable description.
std::string expected_colour(std::uint8_t pc, colour_depth depth) {
    if (pc == default_colour) return "default";
    if (depth == colour_depth::truecolour) {
        const pc::rgb c = pc::vga_colour(pc);
        return "rgb " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
    const int ansi = ansi_colour(pc);
    // Eight colours: a bright foreground is its dark half in bold; a bright background its dark half.
    return "index " + std::to_string(depth == colour_depth::ansi8 ? ansi & 7 : ansi);
}

std::string shown_colour(const VTermColor& c, bool background) {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return "default";
    if (VTERM_COLOR_IS_RGB(&c))
        return "rgb " + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue);
    return "index " + std::to_string(c.indexed.idx);
}

bool plain_blank(const cell& c) { return c.glyph == U' ' && !c.underline; }

// Whether a repeat (CSI n b) follows anything but an ASCII character: tmux repeats nothing then.
bool repeats_after_non_ascii(const std::string& out) {
    for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
        if (end < out.size() && end > at + 2 && out[end] == 'b' && (at == 0 || static_cast<unsigned char>(out[at - 1]) >= 0x80))
            return true;
    }
    return false;
}

// Every difference between the grid and the emulator's screen, as text (empty when none).
std::string differences(const grid& g, const emulator& e, colour_depth depth) {
    std::string out;
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.cols; ++c) {
            const cell& want = g.at(r, c);
            const VTermScreenCell have = e.at(r, c);
            const char32_t glyph = have.chars[0] ? have.chars[0] : U' ';
            std::string wrong;
            if (glyph != want.glyph) wrong += " glyph " + std::to_string(glyph) + " not " + std::to_string(want.glyph);
            if (shown_colour(have.bg, true) != expected_colour(want.bg, depth))
                wrong += " bg " + shown_colour(have.bg, true) + " not " + expected_colour(want.bg, depth);
            if (plain_blank(want) && have.attrs.underline) wrong += " underlined blank";
            if (!plain_blank(want)) {
                if (shown_colour(have.fg, false) != expected_colour(want.fg, depth))
                    wrong += " fg " + shown_colour(have.fg, false) + " not " + expected_colour(want.fg, depth);
                if (bool(have.attrs.underline) != want.underline) wrong += " underline";
                if (bool(have.attrs.blink) != want.blink) wrong += " blink";
                const bool bold = depth == colour_depth::ansi8 && want.fg != default_colour && ansi_colour(want.fg) >= 8;
                if (bool(have.attrs.bold) != bold) wrong += " bold";
            }
            if (!wrong.empty()) out += "(" + std::to_string(r) + "," + std::to_string(c) + ")" + wrong + "\n";
            if (out.size() > 2000) return out;
        }
    }
    return out;
}

cell make_cell(char32_t glyph, std::uint8_t fg, std::uint8_t bg) {
    cell c;
    c.glyph = glyph;
    c.fg = fg;
    c.bg = bg;
    return c;
}

void fill(grid& g, int row, int col, int n, const cell& c) {
    for (int i = 0; i < n && col + i < g.cols; ++i) g.at(row, col + i) = c;
}

// A screen like the console's: a title bar, a shaded work area, a framed menu with its bar.
grid console_screen() {
    grid g(rows, cols);
    for (int r = 0; r < rows; ++r) fill(g, r, 0, cols, make_cell(U'░', 7, 1));
    fill(g, 0, 0, cols, make_cell(U' ', 0, 7));
    fill(g, 0, 2, 1, make_cell(U'K', 0, 7));
    fill(g, 24, 0, cols, make_cell(U' ', 0, 7));
    fill(g, 5, 20, 40, make_cell(U'═', 15, 1));
    for (int r = 6; r < 18; ++r) {
        fill(g, r, 20, 1, make_cell(U'║', 15, 1));
        fill(g, r, 21, 38, make_cell(U' ', 15, 1));
        fill(g, r, 59, 1, make_cell(U'║', 15, 1));
        fill(g, r, 22, 5, make_cell(U'I', 15, 1));
    }
    fill(g, 8, 21, 38, make_cell(U' ', 14, 6));
    return g;
}

// The grids a test paints one after another: the console's screen and its bar moving, then a
// run of random changes to stretches of cells (blanks and glyphs, default colours, blink and
// underline among them).
std::vector<grid> screens(unsigned seed) {
    std::vector<grid> out;
    grid g(rows, cols);
    out.push_back(g);  // the first frame: nothing drawn yet
    g = console_screen();
    out.push_back(g);
    fill(g, 8, 21, 38, make_cell(U' ', 15, 1));
    fill(g, 9, 21, 38, make_cell(U' ', 14, 6));
    out.push_back(g);
    std::mt19937 random(seed);
    const char32_t glyphs[] = {U' ', U' ', U' ', U'░', U'A', U'─', U'é'};
    const std::uint8_t colours[] = {0, 1, 4, 7, 9, 14, 15, default_colour};
    for (int step = 0; step < 60; ++step) {
        const int changes = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < changes; ++i) {
            cell c = make_cell(glyphs[random() % std::size(glyphs)], colours[random() % std::size(colours)],
                               colours[random() % std::size(colours)]);
            c.blink = random() % 7 == 0;
            c.underline = random() % 9 == 0;
            const int row = static_cast<int>(random() % rows), col = static_cast<int>(random() % cols);
            fill(g, row, col, 1 + static_cast<int>(random() % (random() % 3 == 0 ? 80 : 6)), c);
        }
        out.push_back(g);
    }
    return out;
}

struct capability_set {
    const char* name;
    output_capabilities caps;
};
const capability_set capability_sets[] = {
    {"none", {}},
    {"xterm (bce ech rep)", {true, true, true, true}},
    {"xterm under tmux (bce ech rep of ASCII)", {true, true, true, false}},
    {"Linux console (bce ech)", {true, true, false}},
    {"ech without bce", {false, true, false}},
    {"rep alone", {false, false, true}},
};

TEST(PainterOnAnEmulator, EveryUpdateLeavesTheGridOnTheScreen) {
    for (const auto depth : {colour_depth::ansi16, colour_depth::truecolour, colour_depth::ansi8}) {
        for (const auto& set : capability_sets) {
            for (unsigned seed : {1u, 2u}) {
                painter p;
                p.depth = depth;
                p.caps = set.caps;
                emulator e;
                const std::vector<grid> frames = screens(seed);
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    const cursor_state cursor{i % 3 != 0, static_cast<int>(i % rows), static_cast<int>(i * 7 % cols),
                                              false};
                    std::string out;
                    p.update(frames[i], cursor, out);
                    e.feed(out);
                    if (!set.caps.repeat_any_char) {
                        EXPECT_FALSE(repeats_after_non_ascii(out)) << set.name << " frame " << i;
                    }
                    const std::string wrong = differences(frames[i], e, depth);
                    ASSERT_EQ(wrong, "") << set.name << ", depth " << static_cast<int>(depth) << ", seed " << seed
                                         << ", frame " << i;
                    if (cursor.visible) {
                        EXPECT_EQ(e.cursor().row, cursor.row) << set.name << " frame " << i;
                        EXPECT_EQ(e.cursor().col, cursor.col) << set.name << " frame " << i;
                    }
                }
            }
        }
    }
}

// Over a run of updates the shorter forms cost less than the painter without them. (A single
// update may cost a few bytes more: a blank in a long stretch is always erased, never written,
// so that the terminal's state follows from the picture alone.)
TEST(PainterOnAnEmulator, ShorterFormsCostLessOverARunOfUpdates) {
    for (unsigned seed : {1u, 2u, 3u}) {
        painter plain, lean;
        lean.caps = {true, true, true, true};
        std::size_t plain_bytes = 0, lean_bytes = 0;
        for (const grid& g : screens(seed)) {
            std::string a, b;
            plain.update(g, cursor_state{}, a);
            lean.update(g, cursor_state{}, b);
            plain_bytes += a.size();
            lean_bytes += b.size();
        }
        EXPECT_LT(lean_bytes, plain_bytes) << "seed " << seed;
    }
}

// The terminal ends in the same state whatever updates led to the picture: a blank is erased
// or written by what the picture holds around it, not by which cells changed.
TEST(PainterOnAnEmulator, TheTerminalsCellsFollowFromThePictureAlone) {
    const std::vector<grid> one = screens(1), other = screens(2);
    painter direct, roundabout;
    direct.caps = roundabout.caps = {true, true, true, true};
    std::string ignored;
    for (const grid& g : other) roundabout.update(g, cursor_state{}, ignored);
    for (const grid& g : one) {
        roundabout.update(g, cursor_state{}, ignored);
        direct.update(g, cursor_state{}, ignored);
    }
    direct.invalidate();
    direct.update(one.back(), cursor_state{}, ignored);
    EXPECT_TRUE(direct.shown() == roundabout.shown());
}

}  // namespace
}  // namespace term
