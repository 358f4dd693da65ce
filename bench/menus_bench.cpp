// Figures for the menus (printed; the exit status says whether the goals held): what one step of
// the highlight bar and one scroll change in display memory and cost on the terminal, and how
// long menus of 10,000 items take to load in file order and in ascending order.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "menus/item_list.hpp"
#include "menus/menu_loader.hpp"
#include "menus/select_box.hpp"
#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "term/display.hpp"
#include "term/painter.hpp"
#include "term/renderer.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/title_bar.hpp"
#include "toolkit/window_stack.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using screen = std::array<std::uint8_t, 4000>;

screen snapshot() {
    screen s;
    pc::read_block(pc::linear(pc::colour_text_segment, 0), s);
    return s;
}

struct memory_change {
    int characters = 0, attributes = 0;
};
memory_change difference(const screen& a, const screen& b) {
    memory_change d;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) ++(i % 2 ? d.attributes : d.characters);
    return d;
}

// Bytes the terminal front end sends to bring the terminal up to the display as it is now.
std::size_t terminal_bytes(term::painter& p) {
    auto s = std::make_unique<term::display_snapshot>();
    term::capture(*s);
    const term::layout where = term::layout_for(term::shape_of(s->mode), 25, 80);
    term::grid g;
    term::cursor_state c;
    term::render(*s, where, false, g, c);
    std::string out;
    p.update(g, c, out);
    return out.size();
}

void write_file(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

std::string layout(int order, int x1, int y1, int tw, int rows) {
    return "order=" + std::to_string(order) + "\nx1=" + std::to_string(x1) + "\ny1=" + std::to_string(y1) +
           "\ntextwidth=" + std::to_string(tw) + "\nitems=" + std::to_string(rows) + "\ntitle=Main Menu\n";
}

// The console's screen, as it stands before its first menu, on a fresh headless PC.
pc::headless_host& console_screen() {
    pc::headless_host& host = pc::reset_headless();
    toolkit::reset_window_stack();
    toolkit::reset_menu_state();
    toolkit::savescreen();
    toolkit::blankworkarea();
    toolkit::programtitle("Kestro v1.0", "", "");
    toolkit::displaytextwindow(1, 23, 80, 25, 0x6F, 0x6F, "", 0);
    toolkit::savescreen();
    return host;
}

struct step_figure {
    const char* what;
    memory_change memory;
    std::size_t bytes;
};

bool bar_and_scroll_figures() {
    bool held = true;
    for (auto depth : {term::colour_depth::truecolour, term::colour_depth::ansi16}) {
        const char* depth_name = depth == term::colour_depth::truecolour ? "24-bit" : "16-colour";
        std::string menu;
        for (int i = 1; i <= 40; ++i) menu += "Workstation " + std::to_string(i) + "{[00000000] [7F00000187E9]}\n";
        write_file("bench.men", menu);
        write_file("bench.DEF", layout(0, 20, 6, 40, 12));
        pc::headless_host& host = console_screen();
        host.script(pc::key{0x1C, 0x0D});
        toolkit::kbscan = 0;
        menus::displayselectbox("bench.men");
        toolkit::popwindow();  // the item window with the bar, as the key loop has it

        term::painter painter;
        painter.depth = depth;
        const std::size_t full = terminal_bytes(painter);
        std::vector<step_figure> figures;
        auto measure = [&](const char* what, void (*step)()) {
            const screen before = snapshot();
            step();
            figures.push_back({what, difference(before, snapshot()), terminal_bytes(painter)});
        };
        measure("bar one row down", menus::do_down_arrow_action);
        measure("bar one row up", menus::do_up_arrow_action);
        for (int i = 0; i < 11; ++i) menus::do_down_arrow_action();
        terminal_bytes(painter);
        measure("scroll one row up (Down on the last row)", menus::do_down_arrow_action);
        for (int i = 0; i < 11; ++i) menus::do_up_arrow_action();
        terminal_bytes(painter);
        measure("scroll one row down (Up on the first row)", menus::do_up_arrow_action);

        std::printf("%s terminal, menu box of 40 columns and 12 rows:\n", depth_name);
        std::printf("  full repaint of the console screen with the menu: %zu bytes\n", full);
        for (const auto& f : figures) {
            const bool scroll = std::string_view(f.what).starts_with("scroll");
            const std::size_t goal = scroll ? 2048 : 1024;
            // A bar step rewrites the attribute bytes of two rows of the item window and nothing else.
            const bool ok = f.bytes < goal && (scroll || (f.memory.characters == 0 && f.memory.attributes == 2 * 40));
            held = held && ok;
            std::printf("  %-42s %3d character + %3d attribute bytes changed, %4zu bytes sent (goal < %zu) %s\n",
                        f.what, f.memory.characters, f.memory.attributes, f.bytes, goal, ok ? "ok" : "MISSED");
        }
        menus::freelist();
    }
    return held;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// End and Home in a menu of 10,000 items: the move in display memory alone, and with the
// terminal front end's update that brings the terminal up to it, against the walk of single
// steps the keys stood for before (the same final screen). Goal: End within 2x pdmenu's
// 0.37 ms for the same key on the same list.
bool long_jump_figures() {
    constexpr int count = 10'000;
    constexpr double goal_ms = 2 * 0.37;
    std::string menu;
    for (int i = 1; i <= count; ++i) menu += "Workstation " + std::to_string(i) + "{[00000000] [7F00000187E9]}\n";
    write_file("bench.men", menu);
    write_file("bench.DEF", layout(0, 20, 3, 40, 15));
    pc::headless_host& host = console_screen();
    host.script(pc::key{0x1C, 0x0D});
    toolkit::kbscan = 0;
    menus::displayselectbox("bench.men");
    toolkit::popwindow();
    term::painter painter;
    terminal_bytes(painter);
    auto time_ms = [&](void (*move)(), bool with_terminal) {
        const auto start = clock_type::now();
        move();
        if (with_terminal) terminal_bytes(painter);
        return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    };
    auto walk_end = [] {
        while (menus::llpointer->next) menus::do_down_arrow_action();
    };
    auto walk_home = [] {
        while (menus::llpointer->previous) menus::do_up_arrow_action();
    };
    std::vector<double> end_alone, end_terminal, home_terminal, walk_end_alone;
    for (int run = 0; run < 15; ++run) {
        end_alone.push_back(time_ms(menus::do_end_action, false));
        terminal_bytes(painter);
        home_terminal.push_back(time_ms(menus::do_home_action, true));
        end_terminal.push_back(time_ms(menus::do_end_action, true));
        menus::do_home_action();
        terminal_bytes(painter);
        if (run < 5) {
            walk_end_alone.push_back(time_ms(+walk_end, false));
            walk_home();
            terminal_bytes(painter);
        }
    }
    const double end_ms = median(end_terminal);
    const bool ok = end_ms < goal_ms;
    std::printf("long jumps in %d items (median of 15):\n", count);
    std::printf("  End, display memory only                  %8.4f ms\n", median(end_alone));
    std::printf("  End, with the terminal update             %8.4f ms (goal < %.2f ms) %s\n", end_ms, goal_ms,
                ok ? "ok" : "MISSED");
    std::printf("  Home, with the terminal update            %8.4f ms\n", median(home_terminal));
    std::printf("  End as %d single steps (the old walk)  %8.4f ms\n", count - 1, median(walk_end_alone));
    menus::freelist();
    return ok;
}

// One load of `menu`, in milliseconds.
double load_time(const char* menu) {
    pc::reset_headless();
    toolkit::reset_window_stack();
    menus::menu_layout l;
    const auto start = clock_type::now();
    menus::load_menu(menu, l);
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    menus::freelist();
    return ms;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The same lines loaded in file order and in ascending order, the two in turn pass by pass.
void load_figures() {
    struct input {
        const char* name;
        std::vector<int> order;
    };
    constexpr int passes = 15;
    std::mt19937 random(1234);
    for (int n : {10'000, 20'000}) {
        std::vector<int> ascending(static_cast<std::size_t>(n));
        std::iota(ascending.begin(), ascending.end(), 0);
        std::vector<int> shuffled = ascending;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::vector<int> descending(ascending.rbegin(), ascending.rend());
        const input inputs[] = {{"lines in random order", shuffled},
                                {"lines already ascending", ascending},
                                {"lines descending", descending}};
        std::printf("loading %d items (median of %d, in turn):\n", n, passes);
        for (const auto& in : inputs) {
            std::string menu;
            for (int k : in.order) {
                char line[64];
                std::snprintf(line, sizeof line, "Host %06d{[00000000] [7F00000187E9]}\n", k);
                menu += line;
            }
            for (const char* name : {"file", "sorted"}) write_file(std::string(name) + ".men", menu);
            write_file("file.DEF", layout(0, 5, 3, 30, 15));
            write_file("sorted.DEF", layout(1, 5, 3, 30, 15));
            std::vector<double> file_order, sorted;
            for (int pass = 0; pass < passes; ++pass) {
                file_order.push_back(load_time("file.men"));
                sorted.push_back(load_time("sorted.men"));
            }
            const double f = median_of(file_order), a = median_of(sorted);
            std::printf("  %-24s file order %7.2f ms, ascending order %7.2f ms: %.2fx\n", in.name, f, a, a / f);
        }
    }
}

}  // namespace

int main() {
    std::error_code error;
    const auto dir = std::filesystem::temp_directory_path() / ("kestro-menus-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    bool held = bar_and_scroll_figures();
    held = long_jump_figures() && held;
    load_figures();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir, error);
    return held ? EXIT_SUCCESS : EXIT_FAILURE;
}
