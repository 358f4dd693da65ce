// Secure sessions, timed: a handshake in one process and with kestro-agent on loopback; a block
// read's round trip inside a session against the plain one (goal: at most 1.2x); a key
// request's acknowledgement inside a session against a plain status round trip (goal: at most
// 1.1x); and what a forged handshake costs the agent (its CPU per forged initiation under a
// flood from 64 sources, and a computed handshake's cost).
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "auth/identity.hpp"
#include "bench/udp_loopback.hpp"
#include "station/session_initiator.hpp"
#include "station/session_responder.hpp"

namespace {

namespace fs = std::filesystem;
namespace ss = station::session;
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;

double us_since(clock_type::time_point t) { return std::chrono::duration<double, std::micro>(clock_type::now() - t).count(); }
ss::moment now() { return clock_type::now().time_since_epoch(); }

double cpu_ms(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stoull(field);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t start_agent(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<std::string> all{KESTRO_AGENT_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// A console socket on loopback talking to the agent at `port`.
class console {
public:
    explicit console(std::uint16_t port) : fd_(bench::bound_udp_socket()), to_(bench::loopback(port)), port_(port) {}
    ~console() { ::close(fd_); }
    void send(const bytes& data) const {
        bytes p(30, 0);
        p[0] = p[1] = 0xFF;
        p[2] = static_cast<std::uint8_t>((30 + data.size()) >> 8);
        p[3] = static_cast<std::uint8_t>(30 + data.size());
        p[5] = 4;
        p[10] = 127, p[13] = 1, p[14] = static_cast<std::uint8_t>(port_ >> 8), p[15] = static_cast<std::uint8_t>(port_);
        p[16] = 0x87, p[17] = 0xE9, p[28] = 0x87, p[29] = 0xEA;
        p.insert(p.end(), data.begin(), data.end());
        ::sendto(fd_, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }
    std::optional<bytes> receive(int ms = 1000) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return std::nullopt;
        bytes b(2048);
        const ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
        if (n < 30) return std::nullopt;
        b.erase(b.begin(), b.begin() + 30);
        b.resize(static_cast<std::size_t>(n) - 30);
        return b;
    }
    // A session with the agent, through the station library's initiator.
    std::unique_ptr<ss::initiator> open(const noise::key_pair& identity) const {
        auto i = std::make_unique<ss::initiator>(identity, [](const noise::key&) { return true; });
        send(i->start(now()));
        while (i->current() != ss::initiator::state::established && i->current() != ss::initiator::state::failed) {
            const auto got = receive(200);
            if (!got) {
                if (auto again = i->due(now())) send(*again);
                continue;
            }
            for (const auto& answer : i->take(*got, now())) send(answer);
        }
        return i->current() == ss::initiator::state::established ? std::move(i) : nullptr;
    }
    int fd() const { return fd_; }

private:
    int fd_;
    sockaddr_in to_;
    std::uint16_t port_;
};

void report(const char* what, std::vector<double> a, const char* a_name, std::vector<double> b, const char* b_name,
            double goal) {
    const double ma = bench::percentile(a, 0.5), mb = bench::percentile(b, 0.5);
    std::printf("%s (goal: at most %.1fx)\n", what, goal);
    std::printf("  %-8s median %7.1f us   p99 %7.1f us   (n=%zu)\n", a_name, ma, bench::percentile(a, 0.99), a.size());
    std::printf("  %-8s median %7.1f us   p99 %7.1f us   (n=%zu)\n", b_name, mb, bench::percentile(b, 0.99), b.size());
    std::printf("  %s / %s: %.3f (%s)\n", b_name, a_name, mb / ma, mb / ma <= goal ? "met" : "NOT met");
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!noise::start()) return 1;
    const noise::key_pair console_keys = noise::generate_key_pair();

    // A handshake in one process, and the responder's part of it (what a forged initiation
    // within the budget costs a station).
    {
        ss::responder_settings settings;
        settings.identity = noise::generate_key_pair();
        settings.handshakes_per_second = 1e9;
        settings.handshake_burst = 1e9;
        ss::responder r(settings);
        std::vector<double> whole, responder_part;
        const ss::address from{0, 0, 0, 0, 127, 0, 0, 1, 0x9C, 0x40, 0x87, 0xEA};
        for (int n = 0; n < 500; ++n) {
            ss::initiator i(console_keys, [](const noise::key&) { return true; });
            const auto start = clock_type::now();
            const auto initiation = i.start(now());
            const auto t = clock_type::now();
            const auto response = r.take(initiation, from, now(), [](const ss::request_context&, ss::bytes) {
                return ss::byte_string(10, 0);
            });
            responder_part.push_back(us_since(t));
            for (const auto& c : i.take(response.replies.at(0), now()))
                for (const auto& confirmation : r.take(c, from, now(), [](const ss::request_context&, ss::bytes) {
                         return ss::byte_string{'3', 3, 0, 0, 0, 0, 0, 0, 0, 0};
                     }).replies)
                    i.take(confirmation, now());
            whole.push_back(us_since(start));
        }
        std::printf("Handshake in one process: median %.1f us (both sides); a station answering an initiation: "
                    "median %.1f us\n",
                    bench::percentile(whole, 0.5), bench::percentile(responder_part, 0.5));
    }

    const fs::path dir = fs::temp_directory_path() / ("kestro-session-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream((dir / "consoles").string()) << auth::public_key_line(console_keys.public_key, "bench") << "\n";
    std::uint16_t port = 0;
    {
        const int probe = bench::bound_udp_socket();
        port = bench::port_of(probe);
        ::close(probe);
    }
    const pid_t agent = start_agent({"--port", std::to_string(port), "--station-key", (dir / "station.key").string(),
                                     "--authorised-consoles", (dir / "consoles").string(), "--control", "--", "/bin/cat"});
    console c(port);
    std::unique_ptr<ss::initiator> session;
    for (int attempt = 0; attempt < 50 && !session; ++attempt) {
        std::this_thread::sleep_for(100ms);  // the agent starting
        session = c.open(console_keys);
    }
    if (!session) {
        std::fprintf(stderr, "no session with kestro-agent\n");
        ::kill(agent, SIGTERM);
        return 1;
    }

    // Handshakes with the agent on loopback.
    {
        std::vector<double> times;
        for (int n = 0; n < 100; ++n) {
            const auto start = clock_type::now();
            if (c.open(console_keys)) times.push_back(us_since(start) / 1000.0);
        }
        std::printf("Handshake with kestro-agent on loopback, to the confirmation: median %.2f ms, p99 %.2f ms (n=%zu)\n",
                    bench::percentile(times, 0.5), bench::percentile(times, 0.99), times.size());
        session = c.open(console_keys);
    }

    auto round_trip = [&](const bytes& plain_record, std::vector<double>& plain, const bytes& session_record,
                          std::vector<double>& in_session) {
        for (int n = 0; n < 2000; ++n) {
            auto start = clock_type::now();
            c.send(plain_record);
            if (c.receive()) plain.push_back(us_since(start));
            start = clock_type::now();
            c.send(session->seal_request(session_record));
            while (const auto got = c.receive()) {
                if (session->open_reply(*got)) {
                    in_session.push_back(us_since(start));
                    break;
                }
            }
        }
    };
    const bytes block{'1', 'A', 0, 0, 0, 0xB8, 0, 2, 0, 0};
    std::vector<double> plain_block, session_block;
    round_trip(block, plain_block, block, session_block);
    report("Block read round trip on loopback, inside a session against plain", plain_block, "plain", session_block,
           "session", 1.2);

    // A key: its acknowledgement inside a session, against the plain status round trip (the
    // unauthenticated path has no keys).
    std::vector<double> plain_status, session_keys;
    bytes probe{'K', 'A', 0, 0, 0, 0, 0, 0, 0, 0};
    c.send(session->seal_request(probe));
    while (const auto got = c.receive())
        if (session->open_reply(*got)) break;
    std::uint16_t sequence = 0;
    std::vector<double> plain_times, key_times;
    for (int n = 0; n < 2000; ++n) {
        auto start = clock_type::now();
        c.send({'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0});
        if (c.receive()) plain_times.push_back(us_since(start));
        const bytes key{'K', 'A', static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8), 0, 0, 1, 0,
                        0, 0, 0x1E, 'a'};
        start = clock_type::now();
        c.send(session->seal_request(key));
        while (const auto got = c.receive()) {
            if (const auto reply = session->open_reply(*got)) {
                key_times.push_back(us_since(start));
                sequence = static_cast<std::uint16_t>((*reply)[2] | (*reply)[3] << 8);
                break;
            }
        }
    }
    report("A key's acknowledgement inside a session, against a plain status round trip", plain_times, "plain",
           key_times, "key", 1.1);

    // Forged initiations from 64 sources: the agent's CPU for each.
    {
        std::vector<std::unique_ptr<console>> sources;
        for (int i = 0; i < 64; ++i) sources.push_back(std::make_unique<console>(port));
        ss::initiator forger(noise::generate_key_pair(), [](const noise::key&) { return true; });
        const auto initiation = forger.start(now());
        const bytes forged(initiation.begin(), initiation.end());
        const double before = cpu_ms(agent);
        const auto start = clock_type::now();
        constexpr int total = 200000;
        for (int n = 0; n < total; ++n) {
            sources[n % 64]->send(forged);
            if (n % 1000 == 999) std::this_thread::sleep_until(start + std::chrono::microseconds(10) * (n + 1));
        }
        const double seconds = us_since(start) / 1e6;
        std::this_thread::sleep_for(500ms);  // the agent draining its socket
        const double agent_ms = cpu_ms(agent) - before;
        std::printf("Forged initiations: %d from 64 sources at %.0f a second; the agent's CPU %.2f us each "
                    "(%.1f%% of a core while it lasted)\n",
                    total, total / seconds, agent_ms * 1000.0 / total, 100.0 * agent_ms / 1000.0 / (seconds + 0.5));
        // The session is still served after it.
        c.send(session->seal_request(bytes{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0}));
        bool served = false;
        while (const auto got = c.receive())
            if ((served = session->open_reply(*got).has_value())) break;
        std::printf("  the established session answered after it: %s\n", served ? "yes" : "NO");
    }
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
