// Figures of kestro-web with many stations: N stations on loopback (a responder process
// answering as agents do, each screen changing every second) polled at 1 s, with B headless
// Chromium pages open on the tiles: the server's CPU share and resident memory, and the bytes
// each page receives a second; then the key-to-echo time in a page's full view of a shell
// station (kestro-agent running /bin/sh), beside the same shell's echo in kestro-watch's full
// view in a terminal, in the same run (both through a secure session with the console identity).
// Usage: web_bench [N [B [SECONDS]]]  (default 256 5 20; prints one line a figure, checks nothing)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "watch/bench/stand_in_stations.hpp"
#include "web/tests/web_process.hpp"
#include "web/tests/webdriver.hpp"

namespace {

using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string bin_dir = KESTRO_BIN_DIR;

double ms_since(steady::time_point t) { return std::chrono::duration<double, std::milli>(steady::now() - t).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    std::vector<std::string> f;
    std::size_t at = s.rfind(')') + 2;
    for (std::size_t next; (next = s.find(' ', at)) != std::string::npos; at = next + 1) f.push_back(s.substr(at, next - at));
    return std::stol(f[11]) + std::stol(f[12]);
}

long rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

pid_t pid_of_listener(const webtest::web_process& web) {
    // The server's pid: the one whose command line names its listen port... simpler: ask /proc
    // for the kestro-web child of this process.
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string s((std::istreambuf_iterator<char>(stat)), {});
        const auto close = s.rfind(')');
        if (s.find("(kestro-web)") == std::string::npos || close == std::string::npos) continue;
        std::vector<std::string> f;
        std::size_t at = close + 2;
        for (std::size_t next; (next = s.find(' ', at)) != std::string::npos; at = next + 1) f.push_back(s.substr(at, next - at));
        if (f.size() > 1 && std::stoi(f[1]) == ::getpid()) return std::stoi(name);
    }
    (void)web;
    return -1;
}

// kestro-watch in a pseudo-terminal.
class pty_program {
public:
    pty_program(const fs::path& dir, const std::vector<std::string>& args) {
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 100;
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            ::setenv("TERM", "xterm-256color", 1);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~pty_program() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(master_);
    }
    void write(const std::string& s) { [[maybe_unused]] auto n = ::write(master_, s.data(), s.size()); }
    // Reads what comes for `ms`; the number of `c` in it is added to `seen`.
    void read_for(double ms, char c = 0) {
        const auto start = steady::now();
        while (ms_since(start) < ms) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            char b[65536];
            const ssize_t got = ::read(master_, b, sizeof b);
            for (ssize_t i = 0; i < got; ++i) seen += b[i] == c;
        }
    }
    std::size_t seen = 0;

private:
    pid_t pid_ = -1;
    int master_ = -1;
};

std::vector<double> terminal_echoes(const fs::path& dir, const std::string& identity, int count) {
    pty_program watch(dir, {bin_dir + "/kestro-watch", "--identity", identity, "shell.men"});
    watch.read_for(2000);
    watch.write("\r");  // the full view of the only station
    watch.read_for(1500);
    watch.write("\x1d");  // Ctrl+]: control
    watch.read_for(1500);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        if (i % 40 == 39) watch.write("\x15"), watch.read_for(300);  // a fresh command line
        watch.seen = 0;
        const auto start = steady::now();
        watch.write("~");
        while (watch.seen == 0 && ms_since(start) < 1000) watch.read_for(1, '~');
        times.push_back(ms_since(start));
        watch.read_for(20);
    }
    watch.write("\x1d");
    watch.read_for(300);
    return times;
}

std::vector<double> browser_echoes(webtest::browser& b, int station, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        if (i % 40 == 39) {
            b.run("send({t: 'keys', i: arguments[0], keys: [{name: 'u', text: false, mods: 4}]});", {station});
            // Until the line is clear on the page: counts start again from there.
            for (int k = 0; k < 100; ++k) {
                const bool clear = b.run("const s = kestro.screens[arguments[0]];"
                                         "for (let k = 0; k < s.bytes.length; k += 2) if (s.bytes[k] === 126) return false;"
                                         "return true;", {station}).get<bool>();
                if (clear) break;
                std::this_thread::sleep_for(20ms);
            }
        }
        const auto ms = b.run(R"(
            const i = arguments[0];
            const tildes = () => { const s = kestro.screens[i]; let n = 0;
              for (let k = 0; k < s.bytes.length; k += 2) n += s.bytes[k] === 126; return n; };
            const before = tildes();
            const start = performance.now();
            return new Promise((done) => {
              const hook = (j) => {
                if (j !== i || tildes() <= before) return;
                kestro.onScreen = null;
                clearTimeout(late);
                done(performance.now() - start);
              };
              const late = setTimeout(() => { if (kestro.onScreen === hook) kestro.onScreen = null; done(1000); }, 1000);
              kestro.onScreen = hook;
              send({t: 'keys', i, keys: [{name: '~', text: true, mods: 0}]});
            });)", {station});
        times.push_back(ms.get<double>());
        if (std::getenv("KESTRO_BENCH_DEBUG")) std::fprintf(stderr, "browser echo %d: %.2f ms\n", i, times.back());
        std::this_thread::sleep_for(20ms);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int n = argc > 1 ? std::atoi(argv[1]) : 256;
    const int browsers = argc > 2 ? std::atoi(argv[2]) : 5;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    const fs::path dir = fs::temp_directory_path() / ("web-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The console identity both consoles hold, and a shell station that takes it (sessions).
    const std::string identity = (dir / "console.id").string();
    if (std::system(("KESTRO_IDENTITY=" + identity + " " + bin_dir + "/kestro-watch --new-identity >/dev/null").c_str()) != 0)
        return 1;
    {
        std::ifstream pub(identity + ".pub");
        std::string line;
        std::getline(pub, line);
        std::ofstream(dir / "consoles") << line << "\n";
    }
    ::setenv("IPX_ADDRESS", "127.0.0.1", 1);
    ::setenv("KESTRO_KNOWN_STATIONS", (dir / "known").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);  // kestro-watch starts with no choices remembered by the user's runs
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);  // kestro-watch starts with no choices remembered by the user's runs

    watchbench::stand_in_stations r(n, watchbench::screens::clock);
    // The shell station, for the echo.
    int out[2];
    if (::pipe(out) != 0) return 1;
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the test that started it
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 2);
        const std::string agent = bin_dir + "/kestro-agent";
        const std::string station_key = (dir / "station.key").string(), consoles = (dir / "consoles").string();
        ::execl(agent.c_str(), agent.c_str(), "--port", "0", "--station-key", station_key.c_str(), "--authorised-consoles",
                consoles.c_str(), "--control", "--", "/bin/sh", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char address[64] = {};
    FILE* f = ::fdopen(out[0], "r");
    if (!std::fgets(address, sizeof address, f)) return 1;
    std::fclose(f);
    std::string shell_address = address;
    shell_address.erase(shell_address.find_last_not_of("\r\n") + 1);
    {
        r.write_menu(dir / "kstmenu1.men");
        std::ofstream(dir / "shell.men") << "Shell{" << shell_address << "}\n";
    }
    // The stations are watched as a room is, with plain requests; control of the shell station
    // (in a session) goes through a second server beside it, in the same run.
    webtest::web_process web(dir, {"--interval", "1"});
    const pid_t server = pid_of_listener(web);
    std::vector<std::unique_ptr<webtest::browser>> pages;
    for (int i = 0; i < browsers; ++i) {
        std::string error;
        auto b = webtest::browser::start(error);
        if (!b) {
            std::fprintf(stderr, "web_bench: %s\n", error.c_str());
            return 1;
        }
        b->open(web.address());
        pages.push_back(std::move(b));
    }
    std::this_thread::sleep_for(5s);  // the first whole screens of the tiles in view
    std::vector<double> received0;
    for (auto& p : pages) received0.push_back(p->run("return kestro.received;").get<double>());
    const int tiles = pages.empty() ? 0 : pages[0]->run("return kestro.visible.size;").get<int>();
    const long t0 = cpu_ticks(server);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long t1 = cpu_ticks(server);
    std::vector<double> rates;
    for (std::size_t i = 0; i < pages.size(); ++i)
        rates.push_back((pages[i]->run("return kestro.received;").get<double>() - received0[i]) / seconds);
    const double cpu = 100.0 * static_cast<double>(t1 - t0) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    std::printf("web %d stations at 1 s, %d pages (%d tiles in view each): server CPU %.2f%% of a core, RSS %ld kB\n", n,
                browsers, tiles, cpu, rss_kb(server));
    std::printf("  bytes a second per page: median %.0f, most %.0f\n", percentile(rates, 0.5), percentile(rates, 1.0));
    {
        const auto m = webtest::http({"GET", web.root() + "/metrics", "", {"Authorization: Bearer " + web.token()}, false});
        std::size_t up = 0;
        for (std::size_t at = 0; (at = m.body.find("\nkestro_station_up{", at)) != std::string::npos; ++at)
            up += m.body[m.body.find('}', at) + 2] == '1';
        std::printf("  stations up: %zu; poller:", up);
        for (const char* c : {"requests_sent", "replies", "timeouts", "dropped_packets", "send_failures"}) {
            const std::string name = std::string("\nkestro_poller_") + c + "_total ";
            const auto at = m.body.find(name);
            if (at == std::string::npos) continue;
            const auto from = at + name.size();
            std::printf(" %s %s", c, m.body.substr(from, m.body.find('\n', from) - from).c_str());
        }
        std::printf("\n");
    }
    if (pages.empty()) return 0;

    // Key to echo: a page's full view of the shell station, in control, while the pages above
    // stay open on the first server.
    const fs::path shell_dir = dir / "shell";
    fs::create_directories(shell_dir);
    fs::copy_file(dir / "shell.men", shell_dir / "kstmenu1.men");
    webtest::web_process control_server(shell_dir, {"--interval", "1", "--identity", identity});
    std::string error;
    auto control_page = webtest::browser::start(error);
    if (!control_page) return 1;
    control_page->open(control_server.address());
    const int shell_index = 0;
    auto& b = *control_page;
    for (int i = 0; i < 200 && b.run("return typeof kestro === 'undefined' || kestro.stations.length === 0;").get<bool>(); ++i)
        std::this_thread::sleep_for(50ms);
    b.run("openFull(arguments[0]); send({t: 'take', i: arguments[0]});", {shell_index});
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        ready = b.run("return inControl() && !!kestro.screens[arguments[0]];", {shell_index}).get<bool>();
        if (!ready) std::this_thread::sleep_for(50ms);
    }
    if (!ready) {
        std::fprintf(stderr, "web_bench: the shell station's full view never came under control\n%s",
                     control_server.log().c_str());
        return 1;
    }
    const std::vector<double> in_browser = browser_echoes(b, shell_index, 100);
    b.run("send({t: 'give', i: arguments[0]});", {shell_index});
    std::this_thread::sleep_for(500ms);
    const std::vector<double> in_terminal = terminal_echoes(dir, identity, 100);
    std::printf("  key to echo, browser full view (%d pages open beside it):     median %.2f ms, p99 %.2f ms\n",
                browsers, percentile(in_browser, 0.5), percentile(in_browser, 0.99));
    std::printf("  key to echo, kestro-watch full view in a terminal:            median %.2f ms, p99 %.2f ms\n",
                percentile(in_terminal, 0.5), percentile(in_terminal, 0.99));
    const auto lost = [](const std::vector<double>& t) { return std::count_if(t.begin(), t.end(), [](double v) { return v >= 1000; }); };
    std::printf("  echoes not seen within 1 s: browser %ld, terminal %ld (of 100 each)\n", static_cast<long>(lost(in_browser)),
                static_cast<long>(lost(in_terminal)));
    std::printf("  browser / terminal: %.2fx\n", percentile(in_browser, 0.5) / std::max(0.001, percentile(in_terminal, 0.5)));
    control_page.reset();
    control_server.stop();
    pages.clear();
    web.stop();
    ::kill(shell, SIGTERM);
    ::waitpid(shell, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
