// The viewer's flow: find the file, read it, then draw and take keys until the user leaves.
#include "viewer/readme.hpp"

#include <new>

#include "pc/dos.hpp"
#include "pc/keyboard_bios.hpp"
#include "pc/pacing.hpp"
#include "pc/scan_codes.hpp"
#include "pc/video_bios.hpp"
#include "viewer/file_lookup.hpp"
#include "viewer/indexed_text.hpp"
#include "viewer/scrolling.hpp"
#include "viewer/view_screen.hpp"

namespace viewer {
namespace {

constexpr std::uint8_t colour_text_mode = 0x03;     // 80x25, 16 colours
constexpr std::uint8_t hidden_cursor_start = 0x20;  // bit 5 of the start line hides the cursor

// How far the index must reach before a key can act as it would on the whole file: a page
// beyond the view for the moves down, the end for End.
void index_for(indexed_text& text, const position& p, pc::key k) {
    if (k.scan == pc::scan::end) {
        text.index_all();
    } else {
        text.index_lines(p.top + 3 * text_rows);
    }
}

void update(position& p, const indexed_text& text) {
    p.line_count = text.line_count();
    p.widest = text.widest();
    p.counting = !text.complete();
}

// Reads on through the file while no key waits, showing the line count as it grows; the
// first screen is up before a large file has been read.
void read_on_while_idle(indexed_text& text, position& p, std::string_view name) {
    while (!text.complete()) {
        pc::pacing::waited();  // reading is the viewer's work between looks: the look must not sleep
        if (pc::key_waiting()) return;
        text.index_some();
        update(p, text);
        draw_page(text, p, name);
    }
}

int show(indexed_text& text, std::string_view name) {
    text.index_lines(text_rows + 1);
    position p;
    update(p, text);
    draw_page(text, p, name);
    for (;;) {
        read_on_while_idle(text, p, name);
        const pc::key k = pc::read_key();
        index_for(text, p, k);
        update(p, text);
        const position before = p;
        switch (apply_key(p, k)) {
        case key_result::leave: return exit_done;
        case key_result::moved: draw_page(text, p, name); break;
        case key_result::unchanged:
            if (before.counting) draw_page(text, p, name);  // the count may have grown
            break;
        }
    }
}

int cannot_show(std::string_view name, std::error_code error) {
    draw_error(name, error);
    pc::read_key();
    return exit_cannot_show;
}

}  // namespace

std::string_view usage_text() {
    return "usage: readme FILE\n"
           "Shows the text file FILE full screen. Keys: arrows, PgUp, PgDn, Home, End;\n"
           "q or Escape leaves. Several arguments are joined with blanks into one name.\n";
}

int run(std::span<const std::string> arguments) {
    const std::string name = file_name_from_arguments(arguments);
    pc::set_mode(colour_text_mode);
    pc::set_cursor_shape(hidden_cursor_start, 0);
    // Memory holds the index only, a small part of the file; should even that run out, the
    // user is told so on the viewer's own screen, and the terminal is given back as usual.
    try {
        indexed_text text;
        if (const std::error_code error = indexed_text::open(resolve_file(name, pc::program_directory()), text))
            return cannot_show(name, error);
        return show(text, name);
    } catch (const std::bad_alloc&) {
        return cannot_show(name, std::make_error_code(std::errc::not_enough_memory));
    }
}

}  // namespace viewer
