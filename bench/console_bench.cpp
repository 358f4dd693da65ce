// The console as a user meets it, through a pseudo-terminal (80x25, xterm-256color), each figure
// beside one measured in the same run on the same kind of pty:
//  1. time from starting `kestro` to the first complete menu on the terminal, over several starts;
//  2. wake-ups per second (voluntary and involuntary context switches of every thread, from
//     /proc) and CPU while nothing can change: in a menu, in the ping report waiting for a key;
//  3. the same during a live view of an answering agent, and of one that stopped answering
//     (the agent is stopped with SIGSTOP while it is viewed);
//  4. bytes sent to the terminal for the first screen and for one Down arrow in a 10-item menu
//     with a 30-column bar;
//  5. start to the first screen of a menu of 10,000 items, in file order and in ascending order,
//     beside dialog with the same items.
// The figures beside them: a minimal program that blocks in poll(2) and redraws the same cells
// (the limit), dialog and whiptail when installed ("not installed" otherwise), and for the live
// view a minimal program doing the same traffic (the same requests, replies and time-outs, each
// wait one poll(2)).
// Usage: console_bench [starts, default 30]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string self_path;

struct running {
    pid_t pid = -1;
    int master = -1;
};

running start(const fs::path& dir, const std::vector<std::string>& argv) {
    running r;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    r.pid = ::forkpty(&r.master, nullptr, nullptr, &size);
    if (r.pid == 0) {
        ::chdir(dir.c_str());
        ::setenv("TERM", "xterm-256color", 1);
        ::unsetenv("TMUX");  // the terminal itself, not a multiplexer in between
        ::unsetenv("STY");
        ::setenv("IPX_ADDRESS", "127.0.0.1", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return r;
}

running start_kestro(const fs::path& dir) { return start(dir, {std::string(KESTRO_BIN_DIR) + "/kestro"}); }

// Reads what the program sends for `how_long`, or until `text` has appeared, or (with `quiet`)
// until nothing came for that long; answers the front end's device query as a terminal without
// sixel would. Returns the bytes read; `seen` keeps them.
struct reading {
    std::string seen;
    bool found = false;
};
reading pump(running& r, std::chrono::milliseconds how_long, const std::string& text = {},
             std::optional<std::chrono::milliseconds> quiet = {}) {
    reading out;
    const auto deadline = clock_type::now() + how_long;
    auto last = clock_type::now();
    std::size_t answered = 0;
    while (clock_type::now() < deadline) {
        if (quiet && clock_type::now() - last >= *quiet) break;
        pollfd p{r.master, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        char buffer[8192];
        const ssize_t n = ::read(r.master, buffer, sizeof buffer);
        if (n <= 0) break;
        last = clock_type::now();
        out.seen.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at = out.seen.find("\x1b[c", answered); at != std::string::npos;
             at = out.seen.find("\x1b[c", answered)) {
            const char reply[] = "\x1b[?62;22c";
            [[maybe_unused]] auto w = ::write(r.master, reply, sizeof reply - 1);
            answered = at + 3;
        }
        if (!text.empty() && out.seen.find(text) != std::string::npos) {
            out.found = true;
            if (!quiet) break;
        }
    }
    return out;
}

void send_keys(running& r, std::string_view keys) { [[maybe_unused]] auto n = ::write(r.master, keys.data(), keys.size()); }

void stop(running& r) {
    if (r.pid <= 0) return;
    ::kill(r.pid, SIGTERM);
    // Drain so the program is never blocked writing while it ends.
    for (int i = 0; i < 100; ++i) {
        char buffer[4096];
        pollfd p{r.master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::read(r.master, buffer, sizeof buffer) <= 0) break;
        if (::waitpid(r.pid, nullptr, WNOHANG) == r.pid) {
            r.pid = -1;
            break;
        }
    }
    if (r.pid > 0) {
        ::kill(r.pid, SIGKILL);
        ::waitpid(r.pid, nullptr, 0);
    }
    ::close(r.master);
    r = running{};
}

// CPU time of every thread of the process, in nanoseconds as the scheduler counts it
// (/proc/PID/task/TID/schedstat), so that a small figure over a few seconds is still exact.
double cpu_seconds_of(pid_t pid) {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
        std::ifstream schedstat(t.path() / "schedstat");
        double on_cpu_ns = 0;
        if (schedstat >> on_cpu_ns) total += on_cpu_ns / 1e9;
    }
    return total;
}

// Context switches of every thread of the process: each is the process leaving the CPU, and
// but for preemption each means a wake-up later.
long long switches_of(pid_t pid) {
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
        std::ifstream status(t.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
    }
    return total;
}

struct idle_figure {
    double wakeups_per_second = 0, cpu_percent = 0;
    bool ok = false;
};

// What `pid` costs over `how_long` while the terminal is read (so it never blocks writing).
idle_figure cost_of(running& r, pid_t pid, std::chrono::milliseconds how_long) {
    const double cpu0 = cpu_seconds_of(pid);
    const long long switches0 = switches_of(pid);
    const auto t0 = clock_type::now();
    pump(r, how_long);
    const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    idle_figure f;
    f.wakeups_per_second = static_cast<double>(switches_of(pid) - switches0) / wall;
    f.cpu_percent = 100.0 * (cpu_seconds_of(pid) - cpu0) / wall;
    f.ok = ::kill(pid, 0) == 0;
    return f;
}

std::string figure_text(const idle_figure& f) {
    if (!f.ok) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%6.1f /s %6.3f%%", f.wakeups_per_second, f.cpu_percent);
    return text;
}

// ---- the reference programs (this executable run again with a role) ----

// Writes everything; the reference programs' output.
void put(std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
        if (n <= 0) return;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A row of the menu: the item's text, the rest of the 30 columns erased in the bar's colour.
std::string bar_row(int row, bool highlighted, int item) {
    const std::string text = "Item " + std::to_string(item);
    return "\x1b[" + std::to_string(row) + ";12H" + (highlighted ? "\x1b[30;46m" : "\x1b[97;44m") + text +
           "\x1b[" + std::to_string(30 - text.size()) + "X";
}

// The limit for a menu: blocks in poll until a key, then redraws the two rows a Down arrow
// changes, in the fewest bytes a plain ANSI terminal needs; nothing before the first screen.
int reference_menu() {
    termios saved{};
    ::tcgetattr(STDIN_FILENO, &saved);
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::string screen = "\x1b[?1049h\x1b[?25l\x1b[44m\x1b[2J\x1b[6;11H\x1b[97m+" + std::string(30, '-') + "+";
    for (int i = 0; i < 10; ++i) screen += "\x1b[" + std::to_string(7 + i) + ";11H|" + "\x1b[" + std::to_string(7 + i) + ";42H|";
    screen += "\x1b[17;11H+" + std::string(30, '-') + "+";
    for (int i = 0; i < 10; ++i) screen += bar_row(7 + i, i == 0, i + 1);
    screen += "\x1b[7;12H";
    put(screen);
    int at = 0;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, -1) <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) break;
        const std::string_view keys(buffer, static_cast<std::size_t>(n));
        if (keys.find('q') != std::string_view::npos) break;
        if (keys.find("\x1bOB") != std::string_view::npos || keys.find("\x1b[B") != std::string_view::npos) {
            if (at + 1 < 10) {
                put(bar_row(7 + at, false, at + 1) + bar_row(8 + at, true, at + 2));
                ++at;
            }
        }
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}

// The same traffic as the console's live view of a text screen, as few wake-ups as it can
// take: per pass a status request waiting at most 18 ticks for its reply, then the 4000-byte
// page in 512-byte block reads waiting at most 6 ticks each (the first time-out ends the pass),
// then a 250 ms pause; each wait is one poll(2).
constexpr double tick_seconds = 65536.0 / 1193182.0;

int reference_view(int agent_port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
    socklen_t len = sizeof me;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    agent.sin_port = htons(static_cast<std::uint16_t>(agent_port));

    auto request = [&](char command, std::uint16_t offset, std::uint16_t segment, std::uint16_t qty) {
        std::array<std::uint8_t, 40> p{};
        p[0] = p[1] = 0xFF;
        p[2] = 0;
        p[3] = 40;
        p[5] = 4;
        std::memcpy(&p[10], &agent.sin_addr, 4);
        std::memcpy(&p[14], &agent.sin_port, 2);
        p[16] = 0x87;
        p[17] = 0xE9;
        std::memcpy(&p[22], &me.sin_addr, 4);
        std::memcpy(&p[26], &me.sin_port, 2);
        p[28] = 0x87;
        p[29] = 0xEA;
        p[30] = static_cast<std::uint8_t>(command);
        p[31] = 'A';
        p[32] = static_cast<std::uint8_t>(offset);
        p[33] = static_cast<std::uint8_t>(offset >> 8);
        p[34] = static_cast<std::uint8_t>(segment);
        p[35] = static_cast<std::uint8_t>(segment >> 8);
        p[36] = static_cast<std::uint8_t>(qty);
        p[37] = static_cast<std::uint8_t>(qty >> 8);
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
    };
    // True when a reply came within `ticks`.
    auto reply_within = [&](int ticks) {
        const auto deadline = clock_type::now() + std::chrono::duration<double>(ticks * tick_seconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
            if (left.count() < 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) return false;
            std::array<std::uint8_t, 2048> in;
            if (::recv(fd, in.data(), in.size(), 0) > 0) return true;
        }
    };
    for (;;) {
        request('3', 0, 0, 0);
        reply_within(18);
        for (std::uint16_t offset = 0; offset < 4000; offset += 512) {
            request('1', offset, 0xB800, 512);
            if (!reply_within(6)) break;
        }
        ::poll(nullptr, 0, 250);
    }
}

// ---- the scenes ----


void write_menu(const fs::path& dir, const std::string& extra_item) {
    std::ofstream men(dir / "kstmenu1.men");
    if (!extra_item.empty()) men << extra_item << "\n";
    for (int i = 1; i <= 9; ++i) men << "Item " << i << "{b kestro.txt}\n";
    if (extra_item.empty()) men << "Last item here\n";
    std::ofstream(dir / "kstmenu1.DEF") << "order=0\nx1=10\ny1=6\ntextwidth=30\nitems=10\ntitle=Main Menu\n";
}

struct menu_figures {
    std::string name;
    std::optional<std::size_t> first_screen, per_down;
    idle_figure idle;
    long resident_kb = 0;  // while it waits in the menu
};

// Resident memory of a process (VmRSS), in KB.
long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A program showing a 10-item menu: the bytes of its first screen, its cost while it waits,
// and the bytes of one Down arrow (the average of 5).
menu_figures measure_menu(const std::string& name, const fs::path& dir, const std::vector<std::string>& argv,
                          const std::string& last_text) {
    menu_figures f;
    f.name = name;
    running r = start(dir, argv);
    const reading first = pump(r, 5000ms, last_text, 300ms);
    if (!first.found) {
        std::fprintf(stderr, "console_bench: %s did not show its menu\n", name.c_str());
        stop(r);
        return f;
    }
    f.first_screen = first.seen.size();
    f.idle = cost_of(r, r.pid, 5000ms);
    f.resident_kb = resident_kb(r.pid);
    std::size_t down = 0;
    for (int i = 0; i < 5; ++i) {
        send_keys(r, "\x1bOB");
        down += pump(r, 2000ms, {}, 200ms).seen.size();
    }
    f.per_down = down / 5;
    stop(r);
    return f;
}

std::optional<std::string> installed(const std::string& program) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + program;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

std::vector<std::string> peer_menu(const std::string& path) {
    std::vector<std::string> argv{path, "--menu", "Main Menu", "18", "40", "10"};
    for (int i = 1; i <= 9; ++i) {
        argv.push_back(std::to_string(i));
        argv.push_back("Item " + std::to_string(i));
    }
    argv.push_back("10");
    argv.push_back("Last item here");
    return argv;
}

// Start to the first complete screen of a menu of 10,000 items in random order: the console in
// file order and in ascending order (order=1), and dialog with the same items, the three in
// turn pass by pass. Goal: ascending order within 1.5x file order.
int big_menu_figures(const fs::path& dir, int passes) {
    constexpr int count = 10'000, rows = 15;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back("Host " + std::to_string(i));
    std::mt19937 random(10'000);
    std::shuffle(texts.begin(), texts.end(), random);
    std::vector<std::string> ascending = texts;
    std::sort(ascending.begin(), ascending.end());
    struct side {
        std::string name;
        fs::path where;
        std::vector<std::string> argv;
        std::string last_row;  // the text of the last item row on the first screen
        std::vector<double> ms;
    };
    std::vector<side> sides;
    for (const int order : {0, 1}) {
        const fs::path where = dir / (order ? "sorted" : "file-order");
        fs::create_directories(where);
        std::ofstream men(where / "kstmenu1.men");
        for (const auto& t : texts) men << t << "{b kestro.txt}\n";
        std::ofstream(where / "kstmenu1.DEF") << "order=" << order << "\nx1=10\ny1=3\ntextwidth=30\nitems=" << rows
                                              << "\ntitle=Main Menu\n";
        std::ofstream(where / "kestro.txt") << "help\n";
        sides.push_back({order ? "kestro, ascending order (order=1)" : "kestro, file order", where,
                         {std::string(KESTRO_BIN_DIR) + "/kestro"}, (order ? ascending : texts)[rows - 1], {}});
    }
    if (const auto dialog = installed("dialog")) {
        std::vector<std::string> argv{*dialog, "--menu", "Main Menu", "24", "60", std::to_string(rows)};
        for (int i = 0; i < count; ++i) {
            argv.push_back(std::to_string(i + 1));
            argv.push_back(texts[static_cast<std::size_t>(i)]);
        }
        sides.push_back({"dialog --menu", dir, argv, texts[rows - 1], {}});
    } else {
        std::printf("\ndialog is not installed: no figure beside it (apt-get install dialog)\n");
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (auto& s : sides) {
            const auto t0 = clock_type::now();
            running r = start(s.where, s.argv);
            const bool shown = pump(r, 10'000ms, s.last_row).found;
            const auto t1 = clock_type::now();
            stop(r);
            if (!shown) {
                std::fprintf(stderr, "console_bench: %s did not show its menu of %d items\n", s.name.c_str(), count);
                return 1;
            }
            s.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\nstart to the first screen of a menu of %d items in random order (median of %d, in turn):\n", count, passes);
    const double file_order = median(sides[0].ms), sorted = median(sides[1].ms);
    for (const auto& s : sides) std::printf("  %-36s %8.1f ms\n", s.name.c_str(), median(s.ms));
    std::printf("  ascending order against file order: %.2fx (goal < 1.5x) %s\n", sorted / file_order,
                sorted < 1.5 * file_order ? "ok" : "MISSED");
    if (sides.size() > 2) std::printf("  ascending order against dialog:     %.2fx\n", sorted / median(sides[2].ms));
    return 0;
}

void print_menu_table(const std::vector<menu_figures>& rows) {
    std::printf("\n%-30s %-22s %14s %14s %12s\n", "10-item menu, nothing pressed", "wake-ups, CPU", "first screen",
                "per Down arrow", "resident");
    for (const auto& r : rows) {
        if (!r.first_screen) {
            std::printf("%-30s %s\n", r.name.c_str(), "not installed");
            continue;
        }
        std::printf("%-30s %-22s %12zu B %12zu B %9ld KB\n", r.name.c_str(), figure_text(r.idle).c_str(),
                    *r.first_screen, *r.per_down, r.resident_kb);
    }
}

int start_figures(const fs::path& dir, int starts) {
    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        const auto t0 = clock_type::now();
        running r = start_kestro(dir);
        const bool shown = pump(r, 5000ms, "Last item here").found;
        const auto t1 = clock_type::now();
        stop(r);
        if (!shown) {
            std::fprintf(stderr, "console_bench: the menu did not appear\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start to first complete menu: median %.1f ms, min %.1f ms, max %.1f ms over %d starts (goal < 20 ms)\n",
                ms[ms.size() / 2], ms.front(), ms.back(), starts);
    return 0;
}

// A free UDP port on loopback for the agent.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

pid_t spawn_quiet(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void end_process(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The report and the live view, with an agent that answers and then stops answering. Beside the
// report: the minimal program waiting for a key.
void view_figures(const fs::path& dir, const idle_figure& waiting_limit) {
    const int port = free_port();
    const pid_t agent =
        spawn_quiet({std::string(KESTRO_BIN_DIR) + "/kestro-agent", "--port", std::to_string(port), "--demo"});
    char node[13];
    std::snprintf(node, sizeof node, "7F000001%04X", port);
    write_menu(dir, std::string("Bench station{[00000000] [") + node + "]}");
    std::this_thread::sleep_for(200ms);  // the agent binds its port

    idle_figure report, live, silent, ref_live, ref_silent;
    running r = start_kestro(dir);
    if (pump(r, 5000ms, "Bench station").found) {
        send_keys(r, "\r");
        if (pump(r, 5000ms, "Active", 300ms).found) {
            report = cost_of(r, r.pid, 5000ms);
            send_keys(r, "\r");
            pump(r, 1000ms);
            live = cost_of(r, r.pid, 5000ms);
            ::kill(agent, SIGSTOP);
            pump(r, 2000ms);  // the passes under way end
            silent = cost_of(r, r.pid, 5000ms);
            ::kill(agent, SIGCONT);
        } else {
            std::fprintf(stderr, "console_bench: no report for the bench station\n");
        }
    }
    stop(r);

    running ref = start(dir, {self_path, "--reference-view", std::to_string(port)});
    pump(ref, 1000ms);
    ref_live = cost_of(ref, ref.pid, 5000ms);
    ::kill(agent, SIGSTOP);
    pump(ref, 2000ms);
    ref_silent = cost_of(ref, ref.pid, 5000ms);
    ::kill(agent, SIGCONT);
    stop(ref);
    end_process(agent);

    std::printf("\n%-44s %-22s %-22s\n", "a station viewed", "kestro", "same traffic, poll(2)");
    std::printf("%-44s %-22s %-22s\n", "ping report, waiting for a key", figure_text(report).c_str(),
                figure_text(waiting_limit).c_str());
    std::printf("%-44s %-22s %-22s\n", "live view of an answering agent", figure_text(live).c_str(),
                figure_text(ref_live).c_str());
    std::printf("%-44s %-22s %-22s\n", "live view of a station that stopped answering", figure_text(silent).c_str(),
                figure_text(ref_silent).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    self_path = fs::canonical("/proc/self/exe").string();
    if (argc > 1 && std::string_view(argv[1]) == "--reference-menu") return reference_menu();
    if (argc > 2 && std::string_view(argv[1]) == "--reference-view") return reference_view(std::atoi(argv[2]));

    const int starts = argc > 1 ? std::atoi(argv[1]) : 30;
    const fs::path dir = fs::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "kestro.txt") << "help\n";
    write_menu(dir, "");

    if (start_figures(dir, starts) != 0) return 1;
    if (big_menu_figures(dir, std::max(5, starts / 3)) != 0) return 1;

    std::vector<menu_figures> menus;
    menus.push_back(measure_menu("kestro", dir, {std::string(KESTRO_BIN_DIR) + "/kestro"}, "Last item here"));
    menus.push_back(measure_menu("minimal program, poll(2)", dir, {self_path, "--reference-menu"}, "Item 10"));
    for (const char* peer : {"whiptail", "dialog"}) {
        if (auto path = installed(peer)) menus.push_back(measure_menu(peer, dir, peer_menu(*path), "Last item here"));
        else menus.push_back(menu_figures{peer, {}, {}, {}});
    }
    print_menu_table(menus);
    if (menus[0].first_screen && menus[2].first_screen)
        std::printf("kestro against whiptail: first screen %.2fx (goal within 2x); resident memory against dialog %.2fx\n",
                    static_cast<double>(*menus[0].first_screen) / static_cast<double>(*menus[2].first_screen),
                    menus[3].resident_kb ? static_cast<double>(menus[0].resident_kb) / static_cast<double>(menus[3].resident_kb) : 0.0);

    view_figures(dir, menus[1].idle);
    fs::remove_all(dir);
    return 0;
}
