// The viewer's flow: find the file, read it, then draw and take keys until the user leaves.
#include "viewer/readme.hpp"

#include <algorithm>
#include <chrono>
#include <new>

#include "pc/dos.hpp"
#include "pc/keyboard_bios.hpp"
#include "pc/host.hpp"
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

// Reading on while no key waits is paced so that counting a large file costs a small share of
// a core: after each slice of reading the viewer rests this many times as long as the slice
// took (a key ends the rest at once). The title shows the count at most every title_interval.
constexpr std::size_t slice_bytes = 256u << 10;
constexpr int rest_per_work = 6;
constexpr pc::duration title_interval = std::chrono::milliseconds(250);

// What the screen shows: the position, and from the end, where the first line shown begins.
struct view {
    position p;
    std::uint64_t top_offset = 0;
};

// The last page, found from the end without reading what lies before it.
void go_to_end(indexed_text& text, view& v) {
    const indexed_text::place last = text.last_lines(text_rows);
    v.p.left = 0;
    v.p.from_end = last.offset > 0;
    v.p.top = v.p.from_end ? last.lines : 0;
    v.top_offset = last.offset;
}

// From the end, a key moved `top` (lines from the first line shown to the end): the first line
// shown moves as many lines, as far as the text goes; at its start the line number is known.
void follow_from_end(indexed_text& text, view& v, std::size_t top_before) {
    if (v.p.top > top_before) {
        const std::uint64_t end = text.known_end();
        const indexed_text::place up = text.lines_above(v.top_offset, v.p.top - top_before);
        if (text.known_end() != end) return go_to_end(text, v);  // the text ends further up
        v.top_offset = up.offset;
        v.p.top = top_before + up.lines;
    } else if (v.p.top < top_before) {
        v.top_offset = text.lines_below(v.top_offset, top_before - v.p.top).offset;
    }
    if (v.top_offset == 0) {
        v.p.from_end = false;
        v.p.top = 0;
    }
}

// Once the whole text is counted, the view from the end takes the line numbers.
void settle(const indexed_text& text, view& v) {
    if (!v.p.from_end || !text.complete()) return;
    v.p.from_end = false;
    v.p.line_count = text.line_count();
    v.p.top = std::min(text.line_number_at(v.top_offset).value_or(last_top(v.p)), last_top(v.p));
}

void update(view& v, const indexed_text& text) {
    settle(text, v);
    v.p.line_count = text.line_count();
    v.p.widest = text.widest();
    if (v.p.from_end) v.p.widest = std::max(v.p.widest, text.widest_at(v.top_offset, text_rows));
    v.p.counting = !text.complete();
}

void draw(const indexed_text& text, const view& v, std::string_view name) {
    const position& p = v.p;
    draw_page(p.from_end ? text.rows_at(v.top_offset, std::min<std::size_t>(p.top, text_rows), p.left, screen_columns)
                         : text.rows(p.top, text_rows, p.left, screen_columns),
              p, name);
}

// How far the index must reach before a key can act as it would on the whole file: a page
// beyond the view for the moves down. End on a file not yet counted goes to the end straight.
void index_for(indexed_text& text, const view& v) {
    if (!v.p.from_end) text.index_lines(v.p.top + 3 * text_rows);
}

// Reads on through the file while no key waits, in paced slices, showing the line count as it
// grows; the first screen is up before a large file has been read.
void read_on_while_idle(indexed_text& text, view& v, std::string_view name) {
    pc::host& host = pc::current_host();
    pc::duration drawn = host.now();
    while (!text.complete()) {
        pc::pacing::waited();  // reading is the viewer's work between looks: the look must not sleep
        if (pc::key_waiting()) return;
        const auto started = std::chrono::steady_clock::now();
        text.index_some(slice_bytes);
        const auto spent = std::chrono::steady_clock::now() - started;
        if (text.complete() || host.now() - drawn >= title_interval) {
            update(v, text);
            draw(text, v, name);
            drawn = host.now();
        }
        if (!text.complete()) host.idle(std::chrono::duration_cast<pc::duration>(spent * rest_per_work));
    }
}

int show(indexed_text& text, std::string_view name) {
    text.index_lines(text_rows + 1);
    view v;
    update(v, text);
    draw(text, v, name);
    for (;;) {
        read_on_while_idle(text, v, name);
        const pc::key k = pc::read_key();
        const view before = v;
        if (k.scan == pc::scan::end && !text.complete()) {
            go_to_end(text, v);
            update(v, text);
            draw(text, v, name);
            continue;
        }
        index_for(text, v);
        update(v, text);
        const key_result result = apply_key(v.p, k);
        if (result == key_result::leave) return exit_done;
        if (v.p.from_end) follow_from_end(text, v, before.p.top);
        update(v, text);
        if (result == key_result::moved || before.p.counting || before.p.from_end != v.p.from_end)
            draw(text, v, name);  // moved, or the count may have grown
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
