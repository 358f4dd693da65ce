// The viewer's flow: find the file, read it, then draw and take keys until the user leaves.
#include "viewer/readme.hpp"

#include "pc/dos.hpp"
#include "pc/keyboard_bios.hpp"
#include "pc/video_bios.hpp"
#include "viewer/document.hpp"
#include "viewer/file_lookup.hpp"
#include "viewer/scrolling.hpp"
#include "viewer/view_screen.hpp"

namespace viewer {
namespace {

constexpr std::uint8_t colour_text_mode = 0x03;     // 80x25, 16 colours
constexpr std::uint8_t hidden_cursor_start = 0x20;  // bit 5 of the start line hides the cursor

int show(const document& doc, std::string_view name) {
    position p{.line_count = doc.lines.size(), .widest = doc.widest};
    draw_page(doc, p, name);
    for (;;) {
        switch (apply_key(p, pc::read_key())) {
        case key_result::leave: return exit_done;
        case key_result::moved: draw_page(doc, p, name); break;
        case key_result::unchanged: break;
        }
    }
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
    document doc;
    if (const std::error_code error = load_document(resolve_file(name, pc::program_directory()), doc)) {
        draw_error(name, error);
        pc::read_key();
        return exit_cannot_show;
    }
    return show(doc, name);
}

}  // namespace viewer
