// Figures of kestro-watch with many stations on loopback, answered by a responder process that
// serves N UDP ports as agents do (status requests and block reads):
//   - a full status sweep by the poller (all requests in flight at once) against N bare UDP
//     round trips to the same responder, sent and collected the same way, for several N;
//   - the real program in a pseudo-terminal with N stations: CPU share, resident memory, and the
//     bytes it writes to the terminal while the screens do not change;
//   - the tiles in both forms, sixel pictures (the terminal answering that it draws them) and
//     block symbols, with 30 and 256 stations whose screens change every second as the demo's
//     do: a clock, and a bar that moves far enough for a thumbnail of either form to show it.
// Usage: watch_bench [--quick | --program N | --tiles]  (one line a figure; nothing is checked)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/host.hpp"
#include "station/ipx_client.hpp"
#include "watch/stations/poller.hpp"
#include "watch/bench/stand_in_stations.hpp"
#include "watch/ui/tile_layout.hpp"

namespace {

using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(steady::time_point t) { return std::chrono::duration<double, std::milli>(steady::now() - t).count(); }

station::address address_of(std::uint16_t port) {
    station::address a;
    a.node = {0x7F, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
    return a;
}

// One status sweep: a fresh poller asks every station; the time until every one has answered.
double sweep_ms(station::ipx_client& socket, const std::vector<station::address>& stations) {
    watch::poll_settings s;
    s.interval = std::chrono::hours(1);
    watch::poller p(socket, stations, s);
    const steady::time_point start = steady::now();
    std::size_t answered = 0;
    while (answered < stations.size() && ms_since(start) < 5000) {
        const auto now = steady::now();
        socket.take_received([&](std::span<const std::uint8_t> packet) { p.take(packet, now); });
        p.run(now);
        answered = 0;
        for (std::size_t i = 0; i < p.size(); ++i) answered += p.status(i).state == watch::health::answering;
        if (answered < stations.size()) {
            const auto wait = std::max(steady::duration::zero(), std::min(p.next_run(), now + std::chrono::milliseconds(5)) - now);
            pc::serve_events(std::chrono::duration_cast<pc::duration>(wait));
        }
    }
    if (answered < stations.size())
        std::fprintf(stderr, "  (sweep unfinished: %zu of %zu answered; sent %llu, failed %llu, replies %llu, dropped %llu, timeouts %llu)\n",
                     answered, stations.size(), static_cast<unsigned long long>(p.stats().sent),
                     static_cast<unsigned long long>(p.stats().send_failures), static_cast<unsigned long long>(p.stats().replies),
                     static_cast<unsigned long long>(p.stats().dropped), static_cast<unsigned long long>(p.stats().timeouts));
    return ms_since(start);
}

// N bare UDP round trips to the same responder: the same 40-byte request, sent in the same
// bursts of 64 with what has come back taken in between, until every answer is in.
double bare_ms(const std::vector<std::uint16_t>& ports) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me);
    std::uint8_t request[40] = {0xFF, 0xFF, 0, 40, 0, 4};
    request[30] = '3';
    request[31] = 'A';
    std::size_t got = 0;
    const auto take = [&] {
        std::uint8_t b[2048];
        while (::recv(fd, b, sizeof b, 0) > 0) ++got;
    };
    const watch::poll_settings same;  // the poller's burst and window
    const steady::time_point start = steady::now();
    std::size_t sent = 0;
    while (got < ports.size() && ms_since(start) < 5000) {
        for (std::size_t burst = 0; burst < same.burst && sent < ports.size() && sent - got < same.most_in_flight; ++burst) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(ports[sent++]);
            ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        take();
        if (got < sent && (sent == ports.size() || sent - got >= same.most_in_flight)) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 5);
            take();
        }
    }
    const double t = ms_since(start);
    ::close(fd);
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void sweeps(int n, int repeats) {
    watchbench::stand_in_stations r(n);
    std::vector<station::address> stations;
    for (std::uint16_t port : r.ports()) stations.push_back(address_of(port));
    ipx::settings s;
    s.address = "127.0.0.1";
    std::string error;
    auto socket = station::ipx_client::open(s, station::console_socket, error, station::console_sizes);
    if (!socket) {
        std::fprintf(stderr, "watch_bench: %s\n", error.c_str());
        std::exit(1);
    }
    sweep_ms(*socket, stations);  // warm up both ways
    bare_ms(r.ports());
    std::vector<double> sweep, bare;
    for (int i = 0; i < repeats; ++i) {
        sweep.push_back(sweep_ms(*socket, stations));
        bare.push_back(bare_ms(r.ports()));
    }
    const double a = median(sweep), b = median(bare);
    std::printf("sweep %5d stations: %8.3f ms   bare UDP round trips: %8.3f ms   ratio %.2f\n", n, a, b, a / b);
}

// The real program on a pseudo-terminal with `n` stations: CPU share and resident memory over
// `seconds`, and what it wrote to the terminal meanwhile.
struct program_run {
    watchbench::screens screens = watchbench::screens::still;
    bool sixel = false;     // the terminal answers that it draws sixel
    std::string arguments;  // more options
    std::string what = "program";
};

void program_figures(int n, int seconds, const std::string& bin_dir, const program_run& run = {}) {
    watchbench::stand_in_stations r(n, run.screens);
    const fs::path dir = fs::temp_directory_path() / ("watch-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    r.write_menu(dir / "kstmenu1.men");
    winsize ws{};
    ws.ws_row = 60;
    ws.ws_col = 200;
    ws.ws_xpixel = 200 * 10;  // cells of 10 x 20 pixels, for the sixel pictures' size
    ws.ws_ypixel = 60 * 20;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("IPX_ADDRESS", "127.0.0.1", 1);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // no user settings
        ::setenv("XDG_STATE_HOME", dir.c_str(), 1);   // nor choices remembered from the user's runs
        const std::string command = "exec " + bin_dir + "/kestro-watch " + run.arguments;
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::size_t bytes = 0;
    const auto drain_for = [&](double ms) {
        const steady::time_point start = steady::now();
        std::size_t n_bytes = 0;
        while (ms_since(start) < ms) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char b[65536];
                const ssize_t got = ::read(master, b, sizeof b);
                if (got > 0) n_bytes += static_cast<std::size_t>(got);
                // The device attributes question: a VT340's answer, sixel among its features.
                if (run.sixel && got > 0 && std::string_view(b, static_cast<std::size_t>(got)).find("\x1b[c") != std::string_view::npos) {
                    constexpr std::string_view answer = "\x1b[?63;4c";
                    if (::write(master, answer.data(), answer.size()) < 0) std::perror("answer");
                }
            }
        }
        return n_bytes;
    };
    const auto cpu_ticks = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string s((std::istreambuf_iterator<char>(stat)), {});
        const auto close = s.rfind(')');
        std::vector<std::string> f;
        std::size_t at = close + 2;
        for (std::size_t next; (next = s.find(' ', at)) != std::string::npos; at = next + 1) f.push_back(s.substr(at, next - at));
        return std::stol(f[11]) + std::stol(f[12]);
    };
    const auto rss_kb = [&] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0L;
    };
    const std::size_t first = drain_for(5000);  // start-up: the first screens
    const long t0 = cpu_ticks();
    bytes = drain_for(seconds * 1000.0);
    const long t1 = cpu_ticks();
    const double cpu = 100.0 * static_cast<double>(t1 - t0) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("%s %5d stations (200x60 terminal, %d tiles on screen): CPU %.2f%% of a core, RSS %ld kB, "
                "terminal bytes: %zu in the first 5 s, %zu in the next %d s (%zu a second)\n",
                run.what.c_str(), n, watch::layout_tiles(60, 200, n, 0, 0).per_page(), cpu, rss_kb(), first, bytes,
                seconds, bytes / static_cast<std::size_t>(seconds));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const bool program_only = argc > 2 && std::string(argv[1]) == "--program";
    rlimit files{16384, 16384};
    ::setrlimit(RLIMIT_NOFILE, &files);
    const std::string bin_dir = fs::absolute(fs::path(argv[0])).parent_path().string();
    if (program_only) {  // --program N: the program alone with N stations
        program_figures(std::atoi(argv[2]), 20, bin_dir);
        return 0;
    }
    const bool tiles_only = argc > 1 && std::string(argv[1]) == "--tiles";
    const auto tile_figures = [&](int seconds) {
        using watchbench::screens;
        for (int n : {30, 256}) {
            program_figures(n, seconds, bin_dir, {screens::moving_bar, true, "--thumbnails picture", "sixel,   changing"});
            program_figures(n, seconds, bin_dir, {screens::moving_bar, false, "--thumbnails picture", "symbols, changing"});
        }
        // Screens that stay: nothing is encoded again after the first pictures.
        program_figures(30, seconds, bin_dir, {screens::still, true, "--thumbnails picture", "sixel,   staying "});
    };
    if (tiles_only) {
        tile_figures(20);
        return 0;
    }
    for (int n : {16, 256, 1024}) sweeps(n, quick ? 3 : 15);
    if (!quick) sweeps(4096, 5);
    program_figures(256, quick ? 5 : 20, bin_dir);
    if (!quick) program_figures(1024, 20, bin_dir);
    tile_figures(quick ? 5 : 20);
    return 0;
}
