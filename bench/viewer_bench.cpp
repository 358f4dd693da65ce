// Figures for the viewer on huge files, each beside its peer measured in the same run, the two
// sides taking turns pass by pass (printed; the exit status says whether the goals held):
//  1. the first screen of a 1 GB file, readme against less, on the same pseudo-terminal;
//  2. End on that file, from the first screen: readme against less (G), goal within 2x;
//  3. the keys on the 1 GB file against the same keys on a 1 MB file (every key as fast);
//  4. what counting the file costs while readme waits for a key: its share of a core until the
//     count is done, and how often it updates the terminal meanwhile (less counts nothing);
//  5. the most memory readme holds for that file and for 100 MB of line ends (goal under 2x
//     the file's size), and the time to read and index the whole file in this process.
//
// viewer_bench [MEGABYTES]   (default 1024; the files are written to the temporary directory)
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

#include "bench/process_cpu.hpp"
#include "viewer/indexed_text.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Marks the terminal shows whole: no character repeated in a row, which a painter may send as
// a repeat sequence.
constexpr std::string_view first_line = "FIRST-LINE-OF-THE-FILE";
constexpr std::string_view last_line = "LAST-LINE-OF-THE-FILE";

struct running {
    pid_t pid = -1;
    int master = -1;
    std::string seen;         // everything the program sent
    std::size_t answered = 0;  // device queries answered so far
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

void send_keys(running& r, std::string_view keys) { [[maybe_unused]] auto n = ::write(r.master, keys.data(), keys.size()); }

// Takes what the program sent within `wait`; answers the device query as a terminal without
// sixel would. False when nothing came (or the program ended).
bool read_some(running& r, std::chrono::milliseconds wait) {
    pollfd p{r.master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buffer[16384];
    const ssize_t n = ::read(r.master, buffer, sizeof buffer);
    if (n <= 0) return false;
    r.seen.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t at = r.seen.find("\x1b[c", r.answered); at != std::string::npos; at = r.seen.find("\x1b[c", r.answered)) {
        send_keys(r, "\x1b[?62;22c");
        r.answered = at + 3;
    }
    return true;
}

// Reads until `text` appears in what came from `from` on, at most `limit`; the time it did.
std::optional<clock_type::time_point> wait_for(running& r, std::string_view text, std::size_t from,
                                               std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    while (clock_type::now() < deadline) {
        if (r.seen.find(text, from) != std::string::npos) return clock_type::now();
        read_some(r, 5ms);
    }
    return std::nullopt;
}

// Reads the answer to a key that was just sent: the time of the last byte of the first burst
// of output (ended by `quiet` without a byte), or nothing within `limit`.
std::optional<clock_type::time_point> answer(running& r, std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto deadline = clock_type::now() + limit;
    std::optional<clock_type::time_point> last;
    while (clock_type::now() < deadline) {
        if (read_some(r, last ? quiet : 5ms)) {
            last = clock_type::now();
        } else if (last) {
            return last;
        }
    }
    return last;
}

long finish(running& r) {
    send_keys(r, "q");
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

// CPU time of the process so far, as the scheduler counts it.
double cpu_seconds(pid_t pid) { return bench::process_cpu_seconds(pid); }

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_between(clock_type::time_point start, clock_type::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// ---- the figures of one program run ----

// Time to the first screen (the file's first line on the terminal).
struct first_screen_run {
    double ms = -1;
    long max_rss_kb = 0;
};

first_screen_run first_screen(const std::vector<std::string>& argv) {
    first_screen_run f;
    const auto start_time = clock_type::now();
    running r = start(argv);
    if (const auto t = wait_for(r, first_line, 0, 60s)) f.ms = ms_between(start_time, *t);
    f.max_rss_kb = finish(r);
    return f;
}

// From the first screen, the end key until the last line is on the terminal.
double end_key(const std::vector<std::string>& argv, std::string_view key) {
    running r = start(argv);
    double ms = -1;
    if (wait_for(r, first_line, 0, 60s)) {
        read_some(r, 20ms);  // what followed the first screen
        const std::size_t from = r.seen.size();
        const auto sent = clock_type::now();
        send_keys(r, key);
        if (const auto t = wait_for(r, last_line, from, 60s)) ms = ms_between(sent, *t);
    }
    finish(r);
    return ms;
}

// Each key of a walk through the file, from the first screen: the time to its answer.
struct key_step {
    const char* name;
    std::string_view bytes;
};
constexpr key_step walk[] = {
    {"Down", "\x1b[B"}, {"PgDn", "\x1b[6~"}, {"End", "\x1b[F"}, {"Up", "\x1b[A"},
    {"PgUp", "\x1b[5~"}, {"Home", "\x1b[H"},
};
constexpr std::size_t walk_keys = sizeof walk / sizeof walk[0];

// Takes what comes for `how_long` (a file being counted may go on updating its title).
void drain(running& r, std::chrono::milliseconds how_long) {
    const auto until = clock_type::now() + how_long;
    while (clock_type::now() < until) read_some(r, 5ms);
}

// The keys come while a large file is still being counted, as a user's would.
std::vector<double> walk_keys_ms(const std::string& readme, const fs::path& file) {
    std::vector<double> ms(walk_keys, -1);
    running r = start({readme, file.string()});
    if (wait_for(r, first_line, 0, 60s)) {
        drain(r, 30ms);
        for (std::size_t k = 0; k < walk_keys; ++k) {
            const auto sent = clock_type::now();
            send_keys(r, walk[k].bytes);
            if (const auto t = answer(r, 3ms, 5s)) ms[k] = ms_between(sent, *t);
            drain(r, 30ms);
        }
    }
    finish(r);
    return ms;
}

// While the program waits for a key from its first screen: its CPU and the bursts of output it
// sends (a burst: bytes with less than 10 ms between them), until it has used no CPU for a
// second, at most `limit`.
struct counting_run {
    double seconds = 0, cpu_seconds = 0;
    int updates = 0;
    long max_rss_kb = 0;
};

counting_run counting(const std::vector<std::string>& argv, std::string_view first_text, std::chrono::seconds limit) {
    counting_run c;
    running r = start(argv);
    if (!wait_for(r, first_text, 0, 60s)) {
        finish(r);
        return c;
    }
    const auto t0 = clock_type::now();
    const double cpu0 = cpu_seconds(r.pid);
    double cpu = cpu0;
    auto last_cpu_change = t0, last_byte = t0 - 1s;
    while (clock_type::now() - t0 < limit) {
        const std::size_t before = r.seen.size();
        read_some(r, 10ms);
        const auto now = clock_type::now();
        if (r.seen.size() > before) {
            if (now - last_byte > 10ms) ++c.updates;
            last_byte = now;
        }
        if (const double used = cpu_seconds(r.pid); used > cpu + 1e-4) {
            cpu = used;
            last_cpu_change = now;
        }
        if (now - last_cpu_change > 1s) break;
    }
    c.seconds = std::chrono::duration<double>(last_cpu_change - t0).count();
    c.cpu_seconds = cpu - cpu0;
    c.max_rss_kb = finish(r);
    return c;
}

// Milliseconds to read and index the whole file, in this process (median of 3).
double index_time(const fs::path& path) {
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        const auto start_time = clock_type::now();
        viewer::indexed_text text;
        if (viewer::indexed_text::open(path, text)) return -1;
        text.index_all();
        ms.push_back(ms_between(start_time, clock_type::now()));
    }
    return median(ms);
}

// Lines of about 60 bytes, the first and the last marked; returns the number of lines.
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

void read_into_cache(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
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

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t size = megabytes * 1000 * 1000;
    const std::string readme = (fs::path(KESTRO_BIN_DIR) / "readme").string();
    const fs::path dir = fs::temp_directory_path() / ("kestro-viewer-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path text = dir / "big.txt", small = dir / "small.txt", line_ends = dir / "line-ends.txt";
    std::printf("writing %llu MB of text...\n", static_cast<unsigned long long>(megabytes));
    const std::size_t lines = write_text_file(text, size);
    write_text_file(small, 1000 * 1000);
    {
        std::ofstream out(line_ends, std::ios::binary);
        const std::string mb(1000 * 1000, '\n');
        for (int i = 0; i < 100; ++i) out << mb;
    }
    for (const auto& p : {text, small, line_ends}) read_into_cache(p);  // nothing timed reads the disk

    const std::optional<std::string> less = find_in_path("less");
    if (!less) std::printf("less is not installed: the figures beside it are missing (apt-get install less)\n");
    constexpr int runs = 7;
    std::vector<double> readme_first, less_first, readme_end, less_end;
    std::vector<std::vector<double>> big_keys(walk_keys), small_keys(walk_keys);
    long readme_rss = 0;
    for (int i = 0; i < runs; ++i) {  // the two sides in turn, so that both see the same machine
        const first_screen_run r = first_screen({readme, text.string()});
        readme_first.push_back(r.ms);
        readme_rss = std::max(readme_rss, r.max_rss_kb);
        if (less) less_first.push_back(first_screen({*less, text.string()}).ms);
        readme_end.push_back(end_key({readme, text.string()}, "\x1b[F"));
        if (less) less_end.push_back(end_key({*less, text.string()}, "G"));
        const std::vector<double> big = walk_keys_ms(readme, text), little = walk_keys_ms(readme, small);
        for (std::size_t k = 0; k < walk_keys; ++k) {
            big_keys[k].push_back(big[k]);
            small_keys[k].push_back(little[k]);
        }
    }
    const counting_run count = counting({readme, text.string()}, first_line, 120s);
    const counting_run less_count = less ? counting({*less, text.string()}, first_line, 10s) : counting_run{};
    const counting_run ends = counting({readme, line_ends.string()}, "Lines", 120s);

    bool held = true;
    std::printf("a %llu MB text file of %zu lines, 80x25 pty (medians of %d runs, the sides in turn):\n",
                static_cast<unsigned long long>(megabytes), lines, runs);
    const double first_ms = median(readme_first), less_first_ms = median(less_first);
    const double end_ms = median(readme_end), less_end_ms = median(less_end);
    if (less) {
        const bool first_ok = first_ms > 0 && first_ms < 2 * less_first_ms, end_ok = end_ms > 0 && end_ms < 2 * less_end_ms;
        held = first_ok && end_ok;
        std::printf("  first screen: readme %8.1f ms, less %8.1f ms: %5.2fx (goal < 2x) %s\n", first_ms, less_first_ms,
                    first_ms / less_first_ms, verdict(first_ok));
        std::printf("  End:          readme %8.1f ms, less %8.1f ms: %5.2fx (goal < 2x) %s\n", end_ms, less_end_ms,
                    end_ms / less_end_ms, verdict(end_ok));
    } else {
        std::printf("  first screen: readme %8.1f ms\n  End:          readme %8.1f ms\n", first_ms, end_ms);
    }
    std::printf("  keys in turn from the first screen, 1 GB file against a 1 MB one:\n");
    for (std::size_t k = 0; k < walk_keys; ++k) {
        const double big = median(big_keys[k]), little = median(small_keys[k]);
        std::printf("    %-6s %7.2f ms against %7.2f ms: %5.2fx\n", walk[k].name, big, little, big / little);
    }
    const double share = count.seconds > 0 ? 100 * count.cpu_seconds / count.seconds : 0;
    const double per_second = count.seconds > 0 ? count.updates / count.seconds : 0;
    const bool count_ok = share < 25 && per_second <= 5;
    held = held && count_ok;
    std::printf("  counting while waiting for a key: readme %.2f s of CPU over %.1f s (%.0f%% of a core), %d terminal "
                "updates (%.1f a second) (goal < 25%%, <= 5 a second) %s\n",
                count.cpu_seconds, count.seconds, share, count.updates, per_second, verdict(count_ok));
    if (less)
        std::printf("                                    less %.2f s of CPU, %d terminal updates\n", less_count.cpu_seconds,
                    less_count.updates);

    const double whole_ms = index_time(text), ends_ms = index_time(line_ends);
    const long whole_rss = count.max_rss_kb, ends_rss = ends.max_rss_kb;
    const double file_kb = static_cast<double>(size) / 1024;
    const bool memory_ok = whole_rss < 2 * file_kb && ends_rss < 2 * (100e6 / 1024);
    held = held && memory_ok;
    std::printf("  reading and indexing the whole file: %.1f ms in this process\n", whole_ms);
    std::printf("  most memory, readme: %ld KB at the first screen, %ld KB with the file counted (goal < 2x the file "
                "= %.0f KB) %s\n",
                readme_rss, whole_rss, 2 * file_kb, verdict(memory_ok));
    std::printf("  100 MB of line ends, read to the end: %.1f ms, most memory %ld KB\n", ends_ms, ends_rss);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return held ? EXIT_SUCCESS : EXIT_FAILURE;
}
