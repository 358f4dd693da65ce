// Control of a station, timed: a key pressed in kestro-watch to its echo drawn on the view,
// against a shell in a pseudo-terminal behind kestro-agent on loopback, beside the echo of the
// same shell through ssh to localhost (the peer: a private sshd on loopback) and through a local
// pseudo-terminal, the three taking turns key by key, all inside a secure session; the CPU of the
// controlled station's fast refresh and after control is given back; and what the session costs
// the exchanges of a key (its request and the reads of the screen that show its echo), measured
// against the same exchanges in the plain form on the same agent, so that the key's echo through
// kestro-watch compares with the same path without the session's cryptography.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/identity.hpp"
#include "bench/process_cpu.hpp"
#include "bench/udp_loopback.hpp"
#include "station/session_initiator.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string bin_dir = KESTRO_BIN_DIR;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// CPU time of a process, in milliseconds.
double cpu_ms(pid_t pid) { return bench::process_cpu_seconds(pid) * 1e3; }

// A program on a pseudo-terminal of its own, its output gathered as it comes.
class pty_process {
public:
    pty_process(const std::vector<std::string>& args, const std::vector<std::string>& env, int cols, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(::strdup(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // An interactive shell ignores SIGTERM: its terminal hangs up, and SIGKILL follows if need be.
    ~pty_process() {
        ::kill(pid_, SIGTERM);
        ::close(master_);
        for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
        if (::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    void write(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
    // Reads what comes within `wait`; true when something came.
    bool read_some(std::chrono::milliseconds wait) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        out_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    bool wait_for(std::string_view text, std::chrono::milliseconds deadline = 10s) {
        const auto end = clock_type::now() + deadline;
        while (out_.find(text, mark_) == std::string::npos) {
            if (clock_type::now() > end) return false;
            read_some(50ms);
        }
        mark_ = out_.size();
        return true;
    }
    std::size_t count(char c) const { return static_cast<std::size_t>(std::count(out_.begin(), out_.end(), c)); }
    // Reads until nothing has come for `quiet`.
    void drain(std::chrono::milliseconds quiet) {
        while (read_some(quiet)) {
        }
        mark_ = out_.size();
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string out_;
    std::size_t mark_ = 0;
};

// kestro-agent on `port`, its output to /dev/null.
pid_t start_agent(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        std::vector<char*> argv{::strdup((bin_dir + "/kestro-agent").c_str())};
        for (const std::string& a : args) argv.push_back(::strdup(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::this_thread::sleep_for(300ms);  // a benchmark's start-up, not a test's wait
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Times echo `i` of 'z': written to `p`, until one more 'z' has come back.
double echo_time(pty_process& p, int i) {
    if (i % 50 == 49) {  // a fresh command line before it wraps
        p.write("\x15");
        p.drain(150ms);
    }
    const std::size_t before = p.count('z');
    const auto start = clock_type::now();
    p.write("z");
    while (p.count('z') <= before && ms_since(start) < 1000) p.read_some(1000ms);
    const double ms = ms_since(start);
    if (std::getenv("KESTRO_BENCH_DEBUG")) std::fprintf(stderr, "%d %.2f\n", i, ms);
    p.drain(5ms);
    return ms;
}

// A private sshd on a loopback port, its keys in `dir`, and a shell through ssh to it; nothing
// (with the reason printed) when ssh or sshd is missing or does not start.
struct ssh_peer {
    pid_t sshd = -1;
    std::unique_ptr<pty_process> shell;
    ~ssh_peer() {
        shell.reset();
        if (sshd > 0) stop(sshd);
    }
};

// A TCP port on loopback that nothing listens on now.
int free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = bench::loopback(0);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The first three fields of /proc/loadavg: the machine's load over 1, 5 and 15 minutes.
std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string one, five, fifteen;
    f >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::unique_ptr<ssh_peer> start_ssh(const fs::path& dir) {
    const char* sshd = "/usr/sbin/sshd";
    if (::access(sshd, X_OK) != 0 || ::access("/usr/bin/ssh", X_OK) != 0 || ::access("/usr/bin/ssh-keygen", X_OK) != 0) {
        std::printf("ssh to localhost: not installed (apt-get install openssh-server openssh-client)\n");
        return nullptr;
    }
    const fs::path keys = dir / "ssh";
    fs::create_directories(keys);
    fs::create_directories("/run/sshd");  // sshd's privilege separation directory
    if (!run_quietly("ssh-keygen -q -t ed25519 -N '' -f " + (keys / "host").string()) ||
        !run_quietly("ssh-keygen -q -t ed25519 -N '' -f " + (keys / "user").string())) {
        std::printf("ssh to localhost: ssh-keygen failed\n");
        return nullptr;
    }
    fs::copy_file(keys / "user.pub", keys / "authorized_keys");
    const int port = free_tcp_port();
    std::ofstream(keys / "sshd_config") << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (keys / "host").string()
                                        << "\nAuthorizedKeysFile " << (keys / "authorized_keys").string()
                                        << "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                           "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPidFile "
                                        << (keys / "sshd.pid").string() << "\n";
    auto peer = std::make_unique<ssh_peer>();
    peer->sshd = ::fork();
    if (peer->sshd == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        const std::string config = (keys / "sshd_config").string();
        ::execl(sshd, sshd, "-D", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(300ms);  // a benchmark's start-up, not a test's wait
    const char* user = std::getenv("USER") ? std::getenv("USER") : "root";
    peer->shell = std::make_unique<pty_process>(
        std::vector<std::string>{"/usr/bin/ssh", "-tt", "-i", (keys / "user").string(), "-p", std::to_string(port), "-o",
                                 "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                                 std::string(user) + "@127.0.0.1", "PS1='$ ' exec /bin/sh"},
        std::vector<std::string>{}, 80, 25);
    if (!peer->shell->wait_for("$ ")) {
        std::printf("ssh to localhost: no shell prompt through ssh (sshd on port %d)\n", port);
        return nullptr;
    }
    peer->shell->drain(200ms);
    return peer;
}

void report(const char* what, const std::vector<double>& t) {
    std::printf("  %-46s median %6.2f ms   p99 %6.2f ms   (n=%zu)\n", what, bench::percentile(t, 0.5),
                bench::percentile(t, 0.99), t.size());
}

std::uint16_t free_port() {
    const int fd = bench::bound_udp_socket(0);
    const std::uint16_t p = bench::port_of(fd);
    ::close(fd);
    return p;
}

std::string node_text(std::uint16_t port) {
    char text[40];
    std::snprintf(text, sizeof text, "[00000000] [7F000001%04X]", port);
    return text;
}

// A console of the benchmark's own in a secure session with the agent on `port`, over a raw UDP
// socket: plain exchanges and the same ones inside the session, one after the other.
class exchanges {
public:
    exchanges(const noise::key_pair& identity, std::uint16_t port)
        : fd_(bench::bound_udp_socket(0)), to_(bench::loopback(port)), port_(port),
          session_(identity, [](const noise::key&) { return true; }) {}
    ~exchanges() { ::close(fd_); }

    bool open() {
        namespace ss = station::session;
        send(session_.start(now()));
        const auto end = clock_type::now() + 5s;
        while (clock_type::now() < end && session_.current() != ss::initiator::state::established) {
            if (session_.current() == ss::initiator::state::failed) return false;
            if (auto again = session_.due(now())) send(*again);
            const auto got = receive(100);
            if (got.size() > 30)
                for (const auto& answer : session_.take(std::span(got).subspan(30), now())) send(answer);
        }
        return session_.current() == ss::initiator::state::established;
    }
    // A status request, or the 8 blocks of a text page out together; true when every answer came.
    bool status(bool in_session) { return ask({record('3', 0)}, in_session); }
    bool page(bool in_session) {
        std::vector<std::array<std::uint8_t, 10>> blocks;
        for (std::uint16_t offset = 0; offset < 4096; offset += 512) blocks.push_back(record('1', offset));
        return ask(blocks, in_session);
    }

private:
    static station::session::moment now() { return clock_type::now().time_since_epoch(); }
    static std::array<std::uint8_t, 10> record(std::uint8_t command, std::uint16_t offset) {
        const std::uint16_t qty = command == '1' ? 512 : 0;
        const std::uint16_t segment = command == '1' ? 0xB800 : 0;
        return {command, 'A', static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
                static_cast<std::uint8_t>(segment), static_cast<std::uint8_t>(segment >> 8),
                static_cast<std::uint8_t>(qty), static_cast<std::uint8_t>(qty >> 8), 0, 0};
    }
    void send(std::span<const std::uint8_t> data) {
        std::vector<std::uint8_t> packet(30, 0);
        packet[0] = packet[1] = 0xFF;
        packet[2] = static_cast<std::uint8_t>((30 + data.size()) >> 8);
        packet[3] = static_cast<std::uint8_t>(30 + data.size());
        packet[5] = 4;
        packet[10] = 0x7F, packet[13] = 1;
        packet[14] = static_cast<std::uint8_t>(port_ >> 8), packet[15] = static_cast<std::uint8_t>(port_);
        packet[16] = 0x87, packet[17] = 0xE9;
        packet[28] = 0x87, packet[29] = 0xEA;
        packet.insert(packet.end(), data.begin(), data.end());
        ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    std::vector<std::uint8_t> receive(int wait_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return {};
        std::vector<std::uint8_t> got(2048);
        const ssize_t n = ::recv(fd_, got.data(), got.size(), 0);
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return got;
    }
    bool ask(const std::vector<std::array<std::uint8_t, 10>>& records, bool in_session) {
        for (const auto& r : records) {
            if (in_session) send(session_.seal_request(r));
            else send(r);
        }
        for (std::size_t answered = 0; answered < records.size();) {
            const auto got = receive(200);
            if (got.size() <= 30) return false;
            if (in_session && !session_.open_reply(std::span(got).subspan(30))) continue;
            ++answered;
        }
        return true;
    }

    int fd_;
    sockaddr_in to_;
    std::uint16_t port_;
    station::session::initiator session_;
};

// What the session adds to each exchange of a key, plain and in the session taking turns.
struct session_share {
    double status_plain_us = 0, status_session_us = 0, page_plain_us = 0, page_session_us = 0;
};

session_share measure_session_share(const noise::key_pair& identity, std::uint16_t port) {
    exchanges e(identity, port);
    if (!e.open()) {
        std::fprintf(stderr, "the benchmark's own session with kestro-agent did not open\n");
        std::exit(1);
    }
    std::vector<double> status[2], page[2];
    auto time = [](auto ask, std::vector<double>& into) {
        const auto start = clock_type::now();
        if (ask()) into.push_back(ms_since(start) * 1000.0);
    };
    // Paced under the agent's answer budget for one station (2,000 a second).
    for (int i = 0; i < 1200; ++i) {
        const bool in_session = i % 2 == 1;
        time([&] { return e.status(in_session); }, status[in_session]);
        time([&] { return e.page(in_session); }, page[in_session]);
        std::this_thread::sleep_for(5ms);
    }
    return {bench::percentile(status[0], 0.5), bench::percentile(status[1], 0.5), bench::percentile(page[0], 0.5),
            bench::percentile(page[1], 0.5)};
}

// The private key file and the public key line of a new identity in `dir`.
noise::key_pair new_identity(const fs::path& file, std::string& public_line) {
    std::string error;
    if (!auth::write_new_identity(file.string(), "bench", error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    std::ifstream in(auth::public_file_of(file.string()));
    std::getline(in, public_line);
    return *auth::load_identity(file.string(), error);
}

}  // namespace

int main(int argc, char** argv) {
    // Keys per side (at least 200: fewer make a 99th percentile of one or two samples).
    const int keys = argc > 1 ? std::max(200, std::atoi(argv[1])) : 1000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path dir = fs::temp_directory_path() / ("kestro-control-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // kestro-watch's identity and the benchmark's own console's, both listed by the agent.
    std::string watch_line, bench_line;
    new_identity(dir / "watch-identity", watch_line);
    const noise::key_pair bench_identity = new_identity(dir / "bench-identity", bench_line);
    std::ofstream(dir / "consoles") << watch_line << "\n" << bench_line << "\n";

    // The same shell, locally and through ssh to localhost; all three take turns key by key.
    pty_process shell({"/bin/sh"}, {"PS1=$ "}, 80, 25);
    shell.wait_for("$ ");
    shell.drain(100ms);
    const std::unique_ptr<ssh_peer> ssh = start_ssh(dir);
    std::vector<double> local, through_ssh;

    // Through kestro-agent and kestro-watch.
    const std::uint16_t port = free_port();
    const pid_t agent = start_agent({"--port", std::to_string(port), "--station-key", (dir / "station.key").string(),
                                     "--authorised-consoles", (dir / "consoles").string(), "--control", "--", "/bin/sh"});
    const session_share share = measure_session_share(bench_identity, port);
    std::ofstream(dir / "bench.men") << "Shell{" << node_text(port) << "}\n";
    std::vector<double> remote;
    double in_control_watch = 0, in_control_agent = 0, after_watch = 0, after_agent = 0;
    double watch_us_per_key = 0, agent_us_per_key = 0;
    std::string load_before, load_after;
    {
        pty_process watch({bin_dir + "/kestro-watch", "--identity", (dir / "watch-identity").string(),
                           (dir / "bench.men").string()},
                          {"TERM=xterm-256color", "IPX_ADDRESS=127.0.0.1", "XDG_CONFIG_HOME=" + dir.string(), "XDG_STATE_HOME=" + dir.string(),
                           "KESTRO_KNOWN_STATIONS=" + (dir / "known_stations").string()},
                          100, 30);
        if (!watch.wait_for("answering")) {
            std::fprintf(stderr, "kestro-watch did not show the station\n");
            return 1;
        }
        watch.write("\r");
        watch.wait_for("control");
        watch.write("\x1d");
        if (!watch.wait_for("IN CONTROL:")) {  // the key line once the station has agreed (the title says so while asking)
            std::fprintf(stderr, "kestro-watch did not take control\n");
            return 1;
        }
        watch.drain(300ms);
        load_before = load_average();
        const double watch_cpu_before = cpu_ms(watch.pid()), agent_cpu_before = cpu_ms(agent);
        for (int i = 0; i < keys; ++i) {
            remote.push_back(echo_time(watch, i));
            local.push_back(echo_time(shell, i));
            if (ssh) through_ssh.push_back(echo_time(*ssh->shell, i));
        }
        // The CPU a key costs each side: its request, its echo, the screen drawn (the agent's
        // pseudo-terminal program and the sshd side are not counted).
        watch_us_per_key = (cpu_ms(watch.pid()) - watch_cpu_before) * 1000.0 / keys;
        agent_us_per_key = (cpu_ms(agent) - agent_cpu_before) * 1000.0 / keys;
        load_after = load_average();

        // Idle CPU while in control (the fast refresh), then after control is given back.
        auto cpu_over = [&](double& watch_ms, double& agent_ms) {
            const double w0 = cpu_ms(watch.pid()), a0 = cpu_ms(agent);
            const auto end = clock_type::now() + 3s;
            while (clock_type::now() < end) watch.read_some(100ms);
            watch_ms = (cpu_ms(watch.pid()) - w0) / 3.0;
            agent_ms = (cpu_ms(agent) - a0) / 3.0;
        };
        cpu_over(in_control_watch, in_control_agent);
        watch.write("\x1d");
        watch.wait_for("given back");
        cpu_over(after_watch, after_agent);
    }
    stop(agent);
    fs::remove_all(dir);

    std::printf("Key to echo, the three in turn key by key (goal through kestro-watch: at or below ssh to localhost, "
                "median and p99)\n");
    std::printf("  load average %s before the keys, %s after\n", load_before.c_str(), load_after.c_str());
    report("local pseudo-terminal, the same shell", local);
    report("kestro-watch -> kestro-agent -> shell, on view", remote);
    if (!through_ssh.empty()) {
        report("ssh to localhost -> the same shell", through_ssh);
        const double median = bench::percentile(remote, 0.5) / bench::percentile(through_ssh, 0.5);
        const double p99 = bench::percentile(remote, 0.99) / bench::percentile(through_ssh, 0.99);
        std::printf("  kestro-watch / ssh: median %.2fx, p99 %.2fx: %s\n", median, p99,
                    median <= 1 && p99 <= 1 ? "within the goal" : "ABOVE the goal");
    }
    std::printf("  CPU a key costs: kestro-watch %.0f us, kestro-agent %.0f us\n", watch_us_per_key, agent_us_per_key);
    // The session's share of a key's echo: what it adds to the key's request (a record and its
    // reply, as a status exchange) and to the read of the page that shows the echo, each beside
    // the same exchange in the plain form; without them the same path is unauthenticated.
    const double added_ms = (share.status_session_us - share.status_plain_us + share.page_session_us - share.page_plain_us) / 1000.0;
    const double median = bench::percentile(remote, 0.5);
    const double unauthenticated = median - added_ms;
    std::printf("What the session adds to a key's exchanges on this agent (medians, plain and in the session taking turns)\n");
    std::printf("  a record and its reply: plain %6.1f us, in the session %6.1f us\n", share.status_plain_us,
                share.status_session_us);
    std::printf("  a text page (8 blocks out together): plain %6.1f us, in the session %6.1f us\n", share.page_plain_us,
                share.page_session_us);
    std::printf("  key to echo through kestro-watch in a session %.3f ms; the same path without the session %.3f ms: "
                "%.3fx (goal 1.1x: %s)\n",
                median, unauthenticated, median / unauthenticated, median <= 1.1 * unauthenticated ? "within" : "ABOVE");
    std::printf("CPU per second of an idle controlled station's view (screen read every 40 ms)\n");
    std::printf("  in control:        kestro-watch %5.1f ms/s   kestro-agent %5.1f ms/s\n", in_control_watch,
                in_control_agent);
    std::printf("  control given back: kestro-watch %5.1f ms/s   kestro-agent %5.1f ms/s (the live view's pace)\n",
                after_watch, after_agent);
    return 0;
}
