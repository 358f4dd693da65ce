// libvterm's screen turned into PC text cells.
#include "agent/terminal_screen.hpp"

#include <vterm.h>

#include <algorithm>

#include "agent/cell_mapping.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

constexpr std::uint8_t default_foreground = 7, default_background = 0, bold_default_foreground = 15;

std::uint8_t pc_colour(const VTermColor& c, bool background) {
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        if (c.indexed.idx < 16) return pc_colour_of_ansi(c.indexed.idx);
        return nearest_pc_colour(xterm_colour(c.indexed.idx), background);
    }
    return nearest_pc_colour({c.rgb.red, c.rgb.green, c.rgb.blue}, background);
}

// The PC character and attribute of one terminal cell.
std::pair<std::uint8_t, std::uint8_t> pc_cell(const VTermScreenCell& cell) {
    const char32_t u = cell.chars[0];
    // The right half of a wide character, and never-written cells, hold no character of their own.
    const std::uint8_t character = (u == 0 || u == 0xFFFFFFFF) ? ' ' : cp437_of(u);

    std::uint8_t fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? default_foreground : pc_colour(cell.fg, false);
    std::uint8_t bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? default_background : pc_colour(cell.bg, true);
    if (cell.attrs.bold && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) fg = bold_default_foreground;
    if (cell.attrs.reverse) std::swap(fg, bg);
    return {character, pc_attribute(fg, bg, cell.attrs.blink)};
}

void forward_answer(const char* s, std::size_t len, void* user) {
    const auto& sink = *static_cast<terminal_screen::answer_sink*>(user);
    if (sink) sink(std::span<const char>(s, len));
}

int on_damage(VTermRect rect, void* user) {
    static_cast<terminal_screen*>(user)->damaged(rect.start_row, rect.end_row);
    return 1;
}

const VTermScreenCallbacks screen_callbacks{on_damage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void terminal_screen::vterm_deleter::operator()(VTerm* vt) const { vterm_free(vt); }

terminal_screen::terminal_screen() : vt_(vterm_new(terminal_rows, terminal_columns)) {
    vterm_set_utf8(vt_.get(), 1);
    VTermState* state = vterm_obtain_state(vt_.get());
    vterm_state_set_bold_highbright(state, 1);  // bold with one of the 8 colours: its bright one
    VTermScreen* screen = vterm_obtain_screen(vt_.get());
    vterm_screen_set_callbacks(screen, &screen_callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    damaged(0, terminal_rows);
    vterm_output_set_callback(vt_.get(), forward_answer, &answer_);
}

terminal_screen::~terminal_screen() = default;

void terminal_screen::on_answer(answer_sink sink) { answer_ = std::move(sink); }

void terminal_screen::write(std::span<const char> bytes) {
    if (bytes.empty()) return;
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
    changed_ = true;
}

void terminal_screen::damaged(int first_row, int end_row) {
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, terminal_rows);
    if (first_row >= end_row) return;
    if (first_damaged_ >= end_damaged_) {
        first_damaged_ = first_row, end_damaged_ = end_row;
    } else {
        first_damaged_ = std::min(first_damaged_, first_row);
        end_damaged_ = std::max(end_damaged_, end_row);
    }
}

void terminal_screen::paint() {
    if (!changed_) return;
    changed_ = false;
    if (pc::current_mode() != 3) {
        pc::set_mode(3);  // which clears the page: all of it is painted
        damaged(0, terminal_rows);
    }
    const int first = first_damaged_, end = end_damaged_;
    first_damaged_ = end_damaged_ = 0;
    const VTermScreen* screen = vterm_obtain_screen(vt_.get());
    VTermScreenCell cell;
    for (int row = first; row < end; ++row) {
        for (int column = 0; column < terminal_columns; ++column) {
            if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell)) continue;
            const auto [character, attribute] = pc_cell(cell);
            const auto offset = static_cast<std::uint16_t>((row * terminal_columns + column) * 2);
            pc::poke(pc::colour_text_segment, offset, character);
            pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(offset + 1), attribute);
        }
    }
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &cursor);
    pc::set_cursor_position(static_cast<std::uint8_t>(cursor.col), static_cast<std::uint8_t>(cursor.row));
}

}  // namespace agent
