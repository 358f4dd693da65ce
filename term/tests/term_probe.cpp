// A small program on the real terminal front end for the end-to-end tests: it paints known
// characters, colours and a cursor, then shows the scan and ASCII codes of every key it gets.
// Alt+X ends it normally, Alt+K (or SIGUSR1, for a program that ends by itself) ends it keeping
// its screen, Alt+S runs a command in between. `term_probe graphics` shows a mode 12h page
// instead: a white outline round the whole 640x480 picture, black inside.
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/dos.hpp"
#include "pc/keyboard_bios.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"
#include "term/terminal.hpp"

namespace {

void put(int col, int row, std::string_view bytes, std::uint8_t attribute) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto offset = static_cast<std::uint16_t>((row * 80 + col + static_cast<int>(i)) * 2);
        pc::poke(pc::colour_text_segment, offset, static_cast<std::uint8_t>(bytes[i]));
        pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(offset + 1), attribute);
    }
}

void paint() {
    pc::set_mode(3);
    pc::set_border(6);
    put(0, 0, "\xB0\xC9\xCD\x01", 0x1F);  // ░╔═☺ white on blue
    put(0, 1, "PROBE", 0x6E);              // yellow on brown
    put(0, 2, "ready", 0x07);
    pc::set_cursor_shape(6, 7);
    pc::set_cursor_position(10, 5);
}

volatile std::sig_atomic_t end_requested = 0;

[[noreturn]] void end_keeping_screen() {
    put(0, 20, "final screen", 0x4F);
    pc::set_cursor_position(0, 21);
    pc::exit(3, true);
}

// Lights pixel (x, y) of the mode 12h page (one plane, 80 bytes a line).
void light(int x, int y) {
    const auto offset = static_cast<std::uint16_t>(y * 80 + x / 8);
    pc::poke(pc::graphics_segment, offset,
             static_cast<std::uint8_t>(pc::peek(pc::graphics_segment, offset) | (0x80 >> (x % 8))));
}

void paint_graphics() {
    pc::set_mode(0x12);
    for (int x = 0; x < 640; ++x) {
        for (int y : {0, 1, 478, 479}) light(x, y);
    }
    for (int y = 0; y < 480; ++y) {
        for (int x : {0, 1, 638, 639}) light(x, y);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!term::start()) return 2;
    std::signal(SIGUSR1, [](int) { end_requested = 1; });
    if (argc > 1 && std::string_view(argv[1]) == "graphics") {
        paint_graphics();
        for (;;) {
            while (!pc::key_waiting()) {
                if (end_requested) pc::exit(0);
            }
            if (pc::read_key() == pc::key{0x2D, 0}) pc::exit(0);
        }
    }
    paint();
    for (int count = 1;; ++count) {
        while (!pc::key_waiting()) {
            if (end_requested) end_keeping_screen();
        }
        const pc::key k = pc::read_key();
        char line[40];
        std::snprintf(line, sizeof line, "KEY %04d %02X %02X", count, k.scan, k.ascii);
        put(0, 3, line, 0x07);
        if (k == pc::key{0x2D, 0}) pc::exit(0);
        if (k == pc::key{0x25, 0}) end_keeping_screen();
        if (k == pc::key{0x1F, 0}) {
            const int status = pc::system("printf 'child ran\\n'; stty sane");
            std::snprintf(line, sizeof line, "SYSTEM %d", status);
            put(0, 4, line, 0x07);
        }
    }
}
