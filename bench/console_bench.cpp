// The console as a user meets it, through a pseudo-terminal:
//  1. time from starting `kestro` to the first complete menu on the terminal (the menu's last
//     item in the output), over several starts;
//  2. the CPU it spends while a menu waits for a key.
// Usage: console_bench [starts, default 30]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

struct running {
    pid_t pid = -1;
    int master = -1;
};

running start(const fs::path& dir) {
    running r;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    r.pid = ::forkpty(&r.master, nullptr, nullptr, &size);
    if (r.pid == 0) {
        ::chdir(dir.c_str());
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("IPX_ADDRESS", "127.0.0.1", 1);
        const std::string program = std::string(KESTRO_BIN_DIR) + "/kestro";
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return r;
}

// Reads the terminal until `text` has appeared; answers the front end's device query as a
// terminal without sixel would. False after 5 s.
bool read_until(running& r, const std::string& text) {
    std::string seen;
    const auto deadline = clock_type::now() + std::chrono::seconds(5);
    while (clock_type::now() < deadline) {
        pollfd p{r.master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[8192];
        const ssize_t n = ::read(r.master, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("\x1b[c") != std::string::npos || seen.find("\x1b[0c") != std::string::npos) {
            const char reply[] = "\x1b[?62;22c";
            [[maybe_unused]] auto w = ::write(r.master, reply, sizeof reply - 1);
            seen.erase(0, seen.find("c") + 1);
        }
        if (seen.find(text) != std::string::npos) return true;
    }
    return false;
}

void stop(running& r) {
    ::kill(r.pid, SIGTERM);
    // Drain so the program is never blocked writing while it ends.
    for (int i = 0; i < 50; ++i) {
        char buffer[4096];
        pollfd p{r.master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::read(r.master, buffer, sizeof buffer) <= 0) break;
        if (::waitpid(r.pid, nullptr, WNOHANG) == r.pid) {
            r.pid = -1;
            break;
        }
    }
    if (r.pid > 0) ::waitpid(r.pid, nullptr, 0);
    ::close(r.master);
}

double cpu_seconds_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    std::vector<std::string> fields;
    while (stat >> field) fields.push_back(field);
    if (fields.size() < 15) return 0;
    return (std::stod(fields[13]) + std::stod(fields[14])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::atoi(argv[1]) : 30;
    const fs::path dir = fs::temp_directory_path() / ("kestro-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "kstmenu1.men") << "Workstations{m ws.men}\nTools{m tools.men}\nHelp{b kestro.txt}\nLast item here\n";
    std::ofstream(dir / "kstmenu1.DEF") << "order=0\nx1=10\ny1=6\ntextwidth=30\nitems=6\ntitle=Main Menu\n";

    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        const auto t0 = clock_type::now();
        running r = start(dir);
        const bool shown = read_until(r, "Last item here");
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

    running r = start(dir);
    read_until(r, "Last item here");
    const double cpu0 = cpu_seconds_of(r.pid);
    const auto wall0 = clock_type::now();
    // Keep reading so the terminal never fills, for five seconds of a menu waiting for a key.
    while (clock_type::now() - wall0 < std::chrono::seconds(5)) {
        pollfd p{r.master, POLLIN, 0};
        char buffer[4096];
        if (::poll(&p, 1, 100) > 0) [[maybe_unused]] auto n = ::read(r.master, buffer, sizeof buffer);
    }
    const double cpu = cpu_seconds_of(r.pid) - cpu0;
    const double wall = std::chrono::duration<double>(clock_type::now() - wall0).count();
    stop(r);
    std::printf("idle in a menu: %.2f%% of a core over %.1f s (goal < 1%%)\n", 100.0 * cpu / wall, wall);
    fs::remove_all(dir);
    return 0;
}
