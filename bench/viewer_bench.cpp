// Figures for the viewer on huge files (printed; the exit status says whether the goals held):
// how long `readme` takes to show the first screen of a 1 GB file against `less` on the same
// pseudo-terminal, how long it takes to read the whole file (End), and the most memory it holds
// for that file and for 100 MB of line ends. Goals: the first screen within 2x less's, memory
// under 2x the file's size.
//
// viewer_bench [MEGABYTES]   (default 1024; the file is written to the temporary directory)
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "viewer/indexed_text.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Marks the terminal shows whole: no character repeated in a row, which a painter may send as
// a repeat sequence.
constexpr std::string_view first_line = "FIRST-LINE-OF-THE-FILE";
constexpr std::string_view last_line = "LAST-LINE-OF-THE-FILE";

struct run_figures {
    double first_screen_ms = -1;  // from the start to the first line of the file on the terminal
    long max_rss_kb = 0;
};

struct running {
    pid_t pid = -1;
    int master = -1;
};

running start(const std::vector<std::string>& argv) {
    running r;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    r.pid = ::forkpty(&r.master, nullptr, nullptr, &size);
    if (r.pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::unsetenv("LESS");
        ::unsetenv("LESSOPEN");
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return r;
}

// Reads what the program sends until `text` has appeared (answering the device query as a
// terminal without sixel would), at most `limit`; the time it took, or nothing.
std::optional<clock_type::time_point> wait_for(running& r, std::string& seen, const std::string& text,
                                               std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    std::size_t answered = 0;
    while (clock_type::now() < deadline) {
        pollfd p{r.master, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) continue;
        char buffer[16384];
        const ssize_t n = ::read(r.master, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        seen.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t at = seen.find("\x1b[c", answered); at != std::string::npos; at = seen.find("\x1b[c", answered)) {
            const char reply[] = "\x1b[?62;22c";
            [[maybe_unused]] auto w = ::write(r.master, reply, sizeof reply - 1);
            answered = at + 3;
        }
        if (seen.find(text) != std::string::npos) return clock_type::now();
    }
    return std::nullopt;
}

long finish(running& r) {
    [[maybe_unused]] auto w = ::write(r.master, "q", 1);
    rusage usage{};
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        char buffer[4096];
        pollfd p{r.master, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && ::read(r.master, buffer, sizeof buffer) <= 0) break;
        if (::wait4(r.pid, &status, WNOHANG, &usage) == r.pid) {
            ::close(r.master);
            return usage.ru_maxrss;
        }
    }
    ::kill(r.pid, SIGKILL);
    ::wait4(r.pid, &status, 0, &usage);
    ::close(r.master);
    return usage.ru_maxrss;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

double ms_since(clock_type::time_point start, clock_type::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// One run: the time to the first screen; with `last_text`, End is pressed (the whole file is
// read) and the run waits for that text of the last page before it leaves.
run_figures run_once(const std::vector<std::string>& argv, std::optional<std::string> last_text) {
    run_figures f;
    const auto start_time = clock_type::now();
    running r = start(argv);
    std::string seen;
    if (const auto t = wait_for(r, seen, std::string(first_line), 60s)) f.first_screen_ms = ms_since(start_time, *t);
    if (last_text) {
        [[maybe_unused]] auto w = ::write(r.master, "\x1b[F", 3);  // End
        seen.clear();
        if (!last_text->empty()) wait_for(r, seen, *last_text, 300s);
    }
    f.max_rss_kb = finish(r);
    return f;
}

// Milliseconds to read and index the whole file, in this process (median of 3).
double index_time(const fs::path& path) {
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        const auto start_time = clock_type::now();
        viewer::indexed_text text;
        if (viewer::indexed_text::open(path, text)) return -1;
        text.index_all();
        ms.push_back(ms_since(start_time, clock_type::now()));
    }
    return median(ms);
}

// Lines of about 60 bytes, the first one marked; returns the number of lines.
std::size_t write_text_file(const fs::path& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    std::uint64_t written = 0;
    std::size_t lines = 0;
    chunk += std::string(first_line) + "\n";
    ++lines;
    char line[96];
    while (written + chunk.size() < bytes) {
        const int n = std::snprintf(line, sizeof line, "line %010zu of a log a station wrote, with\ttabs and text\n", lines);
        if (written + chunk.size() + static_cast<std::size_t>(n) > bytes) break;
        chunk.append(line, static_cast<std::size_t>(n));
        ++lines;
        if (chunk.size() > (1u << 20)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += std::string(last_line) + "\n";
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return lines + 1;
}

std::optional<std::string> find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= p.size();) {
        const std::size_t end = std::min(p.find(':', start), p.size());
        const fs::path candidate = fs::path(p.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t size = megabytes * 1000 * 1000;
    const std::string readme = (fs::path(KESTRO_BIN_DIR) / "readme").string();
    const fs::path dir = fs::temp_directory_path() / ("kestro-viewer-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path text = dir / "big.txt", line_ends = dir / "line-ends.txt";
    std::printf("writing %llu MB of text...\n", static_cast<unsigned long long>(megabytes));
    const std::size_t lines = write_text_file(text, size);
    {
        std::ofstream out(line_ends, std::ios::binary);
        const std::string mb(1000 * 1000, '\n');
        for (int i = 0; i < 100; ++i) out << mb;
    }
    // Both files in the page cache before anything is timed.
    for (const auto& p : {text, line_ends}) {
        std::ifstream in(p, std::ios::binary);
        std::vector<char> buffer(1 << 20);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }

    const std::optional<std::string> less = find_in_path("less");
    constexpr int runs = 7;
    std::vector<double> readme_first, less_first;
    long readme_rss = 0;
    for (int i = 0; i < runs; ++i) {  // interleaved, so that both see the same machine
        const run_figures r = run_once({readme, text.string()}, std::nullopt);
        readme_first.push_back(r.first_screen_ms);
        readme_rss = std::max(readme_rss, r.max_rss_kb);
        if (less) less_first.push_back(run_once({*less, text.string()}, std::nullopt).first_screen_ms);
    }
    const run_figures whole = run_once({readme, text.string()}, std::string(last_line));
    const run_figures ends = run_once({readme, line_ends.string()}, std::string());
    const double whole_ms = index_time(text), ends_ms = index_time(line_ends);

    const double readme_ms = median(readme_first), less_ms = median(less_first);
    const bool speed_ok = !less || (readme_ms > 0 && readme_ms < 2 * less_ms);
    const double file_kb = static_cast<double>(size) / 1024;
    const bool memory_ok = whole.max_rss_kb < 2 * file_kb && ends.max_rss_kb < 2 * (100e6 / 1024);
    std::printf("a %llu MB text file of %zu lines (median of %d interleaved runs, 80x25 pty):\n",
                static_cast<unsigned long long>(megabytes), lines, runs);
    std::printf("  first screen, readme                 %9.1f ms\n", readme_ms);
    if (less) {
        std::printf("  first screen, less                   %9.1f ms   (goal: readme < 2x less = %.1f ms) %s\n", less_ms,
                    2 * less_ms, speed_ok ? "ok" : "MISSED");
    } else {
        std::printf("  first screen, less                   (less not installed: no comparison)\n");
    }
    std::printf("  reading and indexing the whole file  %9.1f ms (in the background, or at End)\n", whole_ms);
    std::printf("  most memory, readme, first screen    %9ld KB\n", readme_rss);
    std::printf("  most memory, readme, whole file read %9ld KB  (goal < 2x the file = %.0f KB) %s\n", whole.max_rss_kb,
                2 * file_kb, memory_ok ? "ok" : "MISSED");
    std::printf("  100 MB of line ends, read to the end: %8.1f ms, most memory %ld KB (was about 4.3 GB)\n",
                ends_ms, ends.max_rss_kb);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return speed_ok && memory_ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
