// libchafa canvases for the two kinds of output.
#include "watch/ui/picture_thumbnail.hpp"

#include <chafa.h>

#include <array>

#include "term/ansi_colours.hpp"

namespace watch {
namespace {

// The PC colour of each ANSI colour number (chafa's 16-colour mode counts in ANSI order).
std::array<std::uint8_t, 16> pc_of_ansi() {
    std::array<std::uint8_t, 16> table{};
    for (std::uint8_t pc = 0; pc < 16; ++pc) table[term::ansi_colour(pc) & 15] = pc;
    return table;
}

struct canvas_deleter {
    void operator()(ChafaCanvas* c) const { chafa_canvas_unref(c); }
};
using canvas_ptr = std::unique_ptr<ChafaCanvas, canvas_deleter>;

}  // namespace

struct chafa_drawer::state {
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    ChafaTermInfo* sixel_terminal = chafa_term_info_new();
    std::array<std::uint8_t, 16> pc_colour = pc_of_ansi();

    state() {
        // A thumbnail is small: starting threads for it costs more than it saves.
        chafa_set_n_threads(1);
        chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK |
                                                                           CHAFA_SYMBOL_TAG_SPACE));
        chafa_symbol_map_remove_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_INVERTED));
        chafa_term_info_set_seq(sixel_terminal, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\033P%1;%2;%3q", nullptr);
        chafa_term_info_set_seq(sixel_terminal, CHAFA_TERM_SEQ_END_SIXELS, "\033\\", nullptr);
    }
    ~state() {
        chafa_symbol_map_unref(symbols);
        chafa_term_info_unref(sixel_terminal);
    }

    canvas_ptr canvas(const rgb_image& image, int rows, int cols, bool pixels, int cell_width, int cell_height) {
        ChafaCanvasConfig* config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config, cols, rows);
        chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
        // Thumbnails are redrawn every time a screen changes: the quickest symbol search.
        chafa_canvas_config_set_work_factor(config, 0.0f);
        if (pixels) {
            chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
            // A fixed palette: a palette of its own for each picture costs a sort of all its pixels.
            chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
        } else {
            chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
            chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
            chafa_canvas_config_set_symbol_map(config, symbols);
        }
        canvas_ptr c(chafa_canvas_new(config));
        chafa_canvas_config_unref(config);
        chafa_canvas_draw_all_pixels(c.get(), CHAFA_PIXEL_RGB8, image.pixels.data(), image.width, image.height,
                                     image.width * 3);
        return c;
    }
};

chafa_drawer::chafa_drawer() : state_(std::make_unique<state>()) {}
chafa_drawer::~chafa_drawer() = default;

void chafa_drawer::draw_symbols(const rgb_image& image, term::grid& g, int top, int left, int rows, int cols) {
    if (image.width == 0 || rows <= 0 || cols <= 0) return;
    const canvas_ptr c = state_->canvas(image, rows, cols, false, 8, 16);
    for (int r = 0; r < rows && top + r < g.rows; ++r) {
        for (int col = 0; col < cols && left + col < g.cols; ++col) {
            gint fg = 0, bg = 0;
            chafa_canvas_get_raw_colors_at(c.get(), col, r, &fg, &bg);
            term::cell& cell = g.at(top + r, left + col);
            cell = term::cell{};
            cell.glyph = chafa_canvas_get_char_at(c.get(), col, r);
            cell.fg = fg >= 0 ? state_->pc_colour[static_cast<std::size_t>(fg & 15)] : 0;
            cell.bg = bg >= 0 ? state_->pc_colour[static_cast<std::size_t>(bg & 15)] : 0;
        }
    }
}

std::string chafa_drawer::sixel(const rgb_image& image, int rows, int cols, int cell_width, int cell_height) {
    if (image.width == 0 || rows <= 0 || cols <= 0) return {};
    const canvas_ptr c = state_->canvas(image, rows, cols, true, cell_width, cell_height);
    GString* out = chafa_canvas_print(c.get(), state_->sixel_terminal);
    std::string s(out->str, out->len);
    g_string_free(out, TRUE);
    return s;
}

}  // namespace watch
