// Figures for the terminal front end (printed, not checked): bytes sent for a changed row and
// for a full repaint, CPU spent while the PC polls the keyboard with no key coming, and the
// time from a key's bytes reaching the terminal to the key being in the keyboard queue.
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "pc/keyboard_bios.hpp"
#include "pc/host.hpp"
#include "term/display.hpp"
#include "term/painter.hpp"
#include "term/renderer.hpp"
#include "term/terminal.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

void put(term::display_snapshot& s, int col, int row, std::string_view text, std::uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t at = (static_cast<std::size_t>(row) * 80 + col + i) * 2;
        s.text[at] = static_cast<std::uint8_t>(text[i]);
        s.text[at + 1] = attribute;
    }
}

// A screen like the console's: a work area, a title bar, a framed menu with a highlight bar.
std::unique_ptr<term::display_snapshot> console_like_screen() {
    auto s = std::make_unique<term::display_snapshot>();
    for (int r = 0; r < 25; ++r) put(*s, 0, r, std::string(80, '\xB1'), 0x17);
    put(*s, 0, 0, std::string(80, ' '), 0x71);
    put(*s, 2, 0, "Kestro network console", 0x71);
    put(*s, 0, 24, std::string(80, ' '), 0x71);
    put(*s, 20, 5, "\xC9" + std::string(38, '\xCD') + "\xBB", 0x1F);
    for (int r = 6; r < 18; ++r) put(*s, 20, r, "\xBA" + std::string(38, ' ') + "\xBA", 0x1F);
    put(*s, 20, 18, "\xC8" + std::string(38, '\xCD') + "\xBC", 0x1F);
    for (int r = 6; r < 18; ++r) put(*s, 22, r, "Workstation " + std::to_string(r), 0x1F);
    put(*s, 21, 8, std::string(38, ' '), 0x6E);
    return s;
}

std::size_t bytes_for(term::painter& p, const term::display_snapshot& s) {
    const term::layout l = term::layout_for(term::shape_of(s.mode), 25, 80);
    term::grid g;
    term::cursor_state c;
    term::render(s, l, false, g, c);
    std::string out;
    p.update(g, c, out);
    return out.size();
}

// Each figure for a terminal whose description lists none of the shorter forms, and for one
// that has those of xterm (background colour erase, erase characters, repeat).
void output_figures() {
    struct forms {
        const char* name;
        term::output_capabilities caps;
    };
    const forms sets[] = {{"", {}}, {", xterm forms", {true, true, true}}};
    for (const forms& f : sets) {
        for (auto depth : {term::colour_depth::truecolour, term::colour_depth::ansi16}) {
            const std::string name =
                std::string(depth == term::colour_depth::truecolour ? "24-bit" : "16-colour") + f.name;
            term::painter p;
            p.depth = depth;
            p.caps = f.caps;
            auto s = console_like_screen();
            const std::size_t full = bytes_for(p, *s);
            // The highlight bar moves one row down: two rows change attribute.
            put(*s, 21, 8, std::string(38, ' '), 0x1F);
            put(*s, 22, 8, "Workstation 8", 0x1F);
            for (int i = 0; i < 38; ++i) s->text[(9 * 80 + 21 + i) * 2 + 1] = 0x6E;
            const std::size_t bar = bytes_for(p, *s);
            // One whole row of 80 cells gets a new attribute.
            for (int i = 0; i < 80; ++i) s->text[(12 * 80 + i) * 2 + 1] = 0x4F;
            const std::size_t row = bytes_for(p, *s);
            // Worst case: every cell a different colour from its neighbour.
            std::mt19937 random(7);
            for (std::size_t i = 0; i < s->text.size(); i += 2) {
                s->text[i] = static_cast<std::uint8_t>(0xB0 + random() % 48);
                s->text[i + 1] = static_cast<std::uint8_t>(random() % 128);
            }
            term::painter fresh;
            fresh.depth = depth;
            fresh.caps = f.caps;
            const std::size_t worst = bytes_for(fresh, *s);
            const char* n = name.c_str();
            std::printf("%-22s full repaint of a console screen: %zu bytes (goal < 40 KB)\n", n, full);
            std::printf("%-22s highlight bar moved one row:      %zu bytes\n", n, bar);
            std::printf("%-22s one row of 80 cells recoloured:   %zu bytes (goal < 1 KB)\n", n, row);
            std::printf("%-22s full repaint, random colours:     %zu bytes\n", n, worst);
        }
    }
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    output_figures();
    std::fflush(stdout);

    // The live figures run the real front end on a pseudo-terminal of our own.
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        std::perror("openpty");
        return 1;
    }
    const int report = dup(STDOUT_FILENO);
    const int saved_in = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", "xterm-256color", 1);
    std::atomic<bool> done{false};
    std::thread drain([&] {
        char buffer[4096];
        while (!done && read(master, buffer, sizeof buffer) > 0) {
        }
    });
    if (!term::start()) return 1;

    // A program that polls the keyboard and nothing else, for three seconds until a key comes.
    const auto idle_for = std::chrono::seconds(3);
    const double cpu_before = cpu_seconds();
    const auto wall_before = clock_type::now();
    long polls = 0;
    {
        std::thread typist([&] {
            std::this_thread::sleep_for(idle_for);
            [[maybe_unused]] auto n = write(master, "a", 1);
        });
        while (!pc::key_waiting()) ++polls;
        typist.join();
        pc::read_key();
    }
    const double cpu = cpu_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(clock_type::now() - wall_before).count();

    std::vector<double> latencies;
    for (int i = 0; i < 30; ++i) {
        std::atomic<long long> sent_at{0};
        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sent_at = clock_type::now().time_since_epoch().count();
            [[maybe_unused]] auto n = write(master, "a", 1);
        });
        while (!pc::key_waiting()) {
        }
        const long long arrived = clock_type::now().time_since_epoch().count();
        typist.join();
        pc::read_key();
        latencies.push_back((arrived - sent_at.load()) / 1e6);
    }
    pc::current_host().shutdown(false);
    done = true;
    [[maybe_unused]] auto n = write(slave, "", 0);
    close(master);
    drain.join();
    dup2(saved_in, STDIN_FILENO);
    dup2(report, STDOUT_FILENO);

    std::sort(latencies.begin(), latencies.end());
    std::printf("idle keyboard polling: %.2f%% of a core over %.1f s (%ld polls; goal < 2%%)\n", 100.0 * cpu / wall,
                wall, polls);
    std::printf("key latency, tty to queue: median %.3f ms, worst %.3f ms of %zu (goal < 10 ms)\n",
                latencies[latencies.size() / 2], latencies.back(), latencies.size());
    return 0;
}
