// libvterm's screen turned into PC text cells.
#include "agent/terminal_screen.hpp"

#include <vterm.h>

#include <algorithm>

#include "agent/cell_mapping.hpp"
#include "agent/terminal_cover.hpp"
#include "pc/cp437.hpp"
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

// The SGR sequence that gives a cell its colours and attributes, from a reset pen.
std::string colour_sequence(const VTermColor& c, bool background) {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return {};
    const int base = background ? 40 : 30;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        const int i = c.indexed.idx;
        if (i < 8) return ";" + std::to_string(base + i);
        if (i < 16) return ";" + std::to_string(base + 60 + i - 8);
        return ";" + std::to_string(base + 8) + ";5;" + std::to_string(i);
    }
    return ";" + std::to_string(base + 8) + ";2;" + std::to_string(c.rgb.red) + ";" + std::to_string(c.rgb.green) + ";" +
           std::to_string(c.rgb.blue);
}

std::string pen_sequence(const VTermScreenCell& cell) {
    std::string s = "\033[0";
    if (cell.attrs.bold) s += ";1";
    if (cell.attrs.italic) s += ";3";
    if (cell.attrs.underline) s += ";4";
    if (cell.attrs.blink) s += ";5";
    if (cell.attrs.reverse) s += ";7";
    if (cell.attrs.strike) s += ";9";
    s += colour_sequence(cell.fg, false);
    s += colour_sequence(cell.bg, true);
    return s + "m";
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

std::string terminal_screen::draw_back(int left, int top, int columns, int rows) const {
    const VTermScreen* screen = vterm_obtain_screen(vt_.get());
    std::string out(drawing_begins);
    std::string pen;
    VTermScreenCell cell;
    for (int row = top; row < top + rows && row < terminal_rows; ++row) {
        out += "\033[" + std::to_string(row + 1) + ";" + std::to_string(left + 1) + "H";
        pen.clear();
        for (int column = left; column < left + columns && column < terminal_columns; ++column) {
            if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell)) continue;
            const std::string wanted = pen_sequence(cell);
            if (wanted != pen) out += pen = wanted;
            const char32_t u = cell.chars[0];
            if (u == 0xFFFFFFFF) continue;  // the right half of a wide character: drawn with its left
            if (u == 0) {
                out += ' ';
                continue;
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) pc::append_utf8(out, cell.chars[i]);
            if (cell.width == 2) ++column;
        }
    }
    out += drawing_ends;
    return out;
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
