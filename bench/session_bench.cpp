// Secure sessions, timed: a handshake in one process and with kestro-agent on loopback; a block
// read's round trip inside a session against the plain one (goal: at most 1.2x); a key typed in a
// session to its echo read back from the screen, against the same path in the plain form (goal:
// at most 1.1x); and forged handshakes: the agent's CPU for each, and an established session's
// requests answered while 64 sources flood the agent at 100,000 a second and at higher rates.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
#include "station/session_message.hpp"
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
    std::unique_ptr<ss::initiator> open(const noise::key_pair& identity, clock_type::duration most = 1h) const {
        auto i = std::make_unique<ss::initiator>(identity, [](const noise::key&) { return true; });
        send(i->start(now()));
        const auto end = clock_type::now() + most;
        while (i->current() != ss::initiator::state::established && i->current() != ss::initiator::state::failed &&
               clock_type::now() < end) {
            const auto got = receive(200);
            if (!got) {
                if (auto again = i->due(now())) send(*again);
                continue;
            }
            for (const auto& answer : i->take(*got, now())) send(answer);
        }
        return i->current() == ss::initiator::state::established ? std::move(i) : nullptr;
    }
    // The 80x25 text page (8 blocks asked together, as a console reads a screen), plain or in
    // the session; nothing when a block does not come back.
    std::optional<bytes> page(ss::initiator* session) const {
        for (std::uint16_t offset = 0; offset < 4096; offset += 512) {
            const bytes record{'1', 'A', static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8), 0, 0xB8, 0, 2, 0, 0};
            send(session ? bytes(session->seal_request(record)) : record);
        }
        bytes cells(4096, 0);
        for (int answered = 0; answered < 8;) {
            auto got = receive(200);
            if (!got) return std::nullopt;
            if (session) {
                auto opened = session->open_reply(*got);
                if (!opened) continue;
                got = bytes(opened->begin(), opened->end());
            }
            if (got->size() < 10 + 512 || (*got)[0] != '1') continue;
            const std::size_t offset = (*got)[2] | (*got)[3] << 8;
            if (offset >= 4096) continue;
            std::copy(got->begin() + 10, got->begin() + 10 + 512, cells.begin() + static_cast<std::ptrdiff_t>(offset));
            ++answered;
        }
        return cells;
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

// The pseudo-terminal of the program the agent runs (its first child's standard output).
std::string program_terminal(pid_t agent) {
    std::ifstream children("/proc/" + std::to_string(agent) + "/task/" + std::to_string(agent) + "/children");
    pid_t child = 0;
    if (!(children >> child)) return {};
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(child) + "/fd/1", error).string();
}

// Waits until the page shows `c` at `cell`, reading it whole again and again; false after a second.
bool echo_shown(const console& c, ss::initiator* session, std::size_t cell, char ch) {
    const auto end = clock_type::now() + 1s;
    while (clock_type::now() < end)
        if (const auto page = c.page(session); page && (*page)[2 * cell] == static_cast<std::uint8_t>(ch)) return true;
    return false;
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
    // A second console opens new sessions while the first keeps its own (a station keeps two of
    // each console's sessions, so the first's renewals would end the session being measured).
    const noise::key_pair other_console_keys = noise::generate_key_pair();
    std::ofstream((dir / "consoles").string()) << auth::public_key_line(console_keys.public_key, "bench") << "\n"
                                               << auth::public_key_line(other_console_keys.public_key, "other") << "\n";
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

    // A key to its echo. In the session: the key request (12 bytes), its acknowledgement, then
    // the page read until the echo is on it. The plain form has no keys, so its nearest equivalent
    // puts the same character on the same screen without one: the benchmark writes it into the
    // program's terminal itself, sends a plain request of the key request's size (a status
    // record with two more bytes), waits for its answer and reads the page until the character
    // is there. Both wait for the same echo through the agent's terminal; the two take turns,
    // character by character, along the first rows of the screen of /bin/cat.
    {
        const std::string terminal = program_terminal(agent);
        const int program = terminal.empty() ? -1 : ::open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (program < 0) {
            std::printf("Key to echo: the program's terminal (%s) cannot be opened\n", terminal.c_str());
        } else {
            std::vector<double> plain_echo, session_echo;
            std::uint16_t sequence = 0;
            std::size_t cell = 0;
            bool lost = false;
            for (int n = 0; n < 900 && !lost; ++n) {
                const char ch = static_cast<char>('a' + n % 26);
                auto start = clock_type::now();
                lost = ::write(program, &ch, 1) != 1;
                c.send({'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                lost = lost || !c.receive() || !echo_shown(c, nullptr, cell++, ch);
                if (!lost) plain_echo.push_back(us_since(start));
                const bytes key{'K', 'A', static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8), 0, 0, 1, 0,
                                0, 0, 0x1E, static_cast<std::uint8_t>(ch)};
                start = clock_type::now();
                c.send(session->seal_request(key));
                bool acknowledged = false;
                while (const auto got = c.receive()) {
                    if (const auto reply = session->open_reply(*got); reply && reply->size() >= 4 && (*reply)[0] == 'K') {
                        sequence = static_cast<std::uint16_t>((*reply)[2] | (*reply)[3] << 8);
                        acknowledged = true;
                        break;
                    }
                }
                lost = lost || !acknowledged || !echo_shown(c, session.get(), cell++, ch);
                if (!lost) session_echo.push_back(us_since(start));
            }
            ::close(program);
            if (lost) std::printf("Key to echo: an echo did not show within a second (after %zu)\n", session_echo.size());
            report("A key to its echo read back from the screen, in a session against the same path plain", plain_echo,
                   "plain", session_echo, "session", 1.1);
        }
    }

    // Forged initiations from 64 sources, at 100,000 a second and then at 2, 4 and 8 times that
    // (or as fast as this machine sends): the agent's CPU for each, and the established
    // session's status requests (one every 5 ms, each given 200 ms) answered while it lasts.
    {
        std::vector<std::unique_ptr<console>> sources;
        for (int i = 0; i < 64; ++i) sources.push_back(std::make_unique<console>(port));
        ss::initiator forger(noise::generate_key_pair(), [](const noise::key&) { return true; });
        const auto initiation = forger.start(now());
        const bytes forged(initiation.begin(), initiation.end());
        std::printf("Forged initiations from 64 sources, an established session asking its status every 5 ms meanwhile\n");
        double survived = 0;
        for (const double rate : {100000.0, 200000.0, 400000.0, 800000.0}) {
            std::atomic<bool> flooding{true};
            std::atomic<long> sent{0};
            const double before = cpu_ms(agent);
            const auto start = clock_type::now();
            // Four senders, 16 sources each, each a quarter of the rate.
            std::vector<std::thread> flood;
            for (std::size_t sender = 0; sender < 4; ++sender)
                flood.emplace_back([&, sender] {
                    const auto every = std::chrono::duration<double>(4.0 / rate);
                    for (long n = 0; flooding; ++n) {
                        sources[sender * 16 + static_cast<std::size_t>(n % 16)]->send(forged);
                        ++sent;
                        if (n % 100 == 99)
                            std::this_thread::sleep_until(start + std::chrono::duration_cast<clock_type::duration>(every * (n + 1)));
                    }
                });
            std::vector<double> served;
            int asked = 0;
            while (clock_type::now() < start + 2s) {
                ++asked;
                const auto t = clock_type::now();
                c.send(session->seal_request(bytes{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0}));
                while (const auto got = c.receive(200)) {
                    if (session->open_reply(*got)) {
                        served.push_back(us_since(t));
                        break;
                    }
                }
                std::this_thread::sleep_until(t + 5ms);
            }
            flooding = false;
            for (auto& sender : flood) sender.join();
            const double seconds = us_since(start) / 1e6;
            std::this_thread::sleep_for(300ms);  // the agent draining its socket
            const double agent_ms = cpu_ms(agent) - before;
            const double achieved = static_cast<double>(sent) / seconds;
            const double share = static_cast<double>(served.size()) / asked;
            std::printf("  asked %6.0f/s, sent %6.0f/s: the agent's CPU %.2f us each (%.0f%% of a core); the session "
                        "answered %d of %d, median %.0f us, p99 %.0f us\n",
                        rate, achieved, agent_ms * 1000.0 / static_cast<double>(sent),
                        100.0 * agent_ms / 1000.0 / (seconds + 0.3), static_cast<int>(served.size()), asked,
                        served.empty() ? 0.0 : bench::percentile(served, 0.5),
                        served.empty() ? 0.0 : bench::percentile(served, 0.99));
            if (share >= 0.99) survived = std::max(survived, achieved);
        }
        std::printf("  the highest forged rate with at least 99%% of the session's requests answered: %.0f a second "
                    "(goal: 100,000: %s)\n",
                    survived, survived >= 95000 ? "met" : "NOT met");
    }
    // A source that proved its address (it holds the cookie the agent gave it) sends initiations
    // carrying its cookie's MAC, each with a sender index of its own, at 20,000 a second for 3 s.
    // Meanwhile another console opens a new session every 250 ms (as a renewal does), given a
    // second each, and the established session asks its status every 5 ms.
    {
        console proven(port);
        ss::initiator forger(noise::generate_key_pair(), [](const noise::key&) { return true; });
        const auto first = forger.start(now());
        const bytes message(ss::handshake_part(first).begin(), ss::handshake_part(first).end());
        std::optional<ss::cookie> cookie;
        for (std::uint32_t index = 1; index < 200 && !cookie; ++index) {
            proven.send(ss::initiation(index, message, nullptr));
            while (const auto got = proven.receive(index % 50 == 0 ? 100 : 0))
                if (ss::kind_of(*got) == ss::kind::cookie_reply && got->size() >= 8 + ss::cookie_size) {
                    cookie.emplace();
                    std::copy_n(got->begin() + 8, ss::cookie_size, cookie->begin());
                }
        }
        if (!cookie) {
            std::printf("A source with its cookie: the agent gave no cookie\n");
        } else {
            std::this_thread::sleep_for(1s);  // the budget refilled, the flooder's handshakes in the table
            const double before = cpu_ms(agent);
            std::atomic<bool> flooding{true};
            std::atomic<long> sent{0};
            const auto start = clock_type::now();
            std::thread flood([&] {
                constexpr double rate = 20000;
                for (long n = 0; flooding; ++n) {
                    proven.send(ss::initiation(static_cast<std::uint32_t>(1000 + n), message, &*cookie));
                    ++sent;
                    if (n % 20 == 19)
                        std::this_thread::sleep_until(start + std::chrono::duration_cast<clock_type::duration>(
                                                                  std::chrono::duration<double>((n + 1) / rate)));
                    if (n % 256 == 0)
                        while (proven.receive(0)) {
                        }
                }
            });
            console renewing(port);
            int tried = 0, opened = 0, asked = 0, served = 0;
            auto next_open = start;
            while (clock_type::now() < start + 3s) {
                if (clock_type::now() >= next_open) {
                    ++tried;
                    if (renewing.open(other_console_keys, 1s)) ++opened;
                    next_open = clock_type::now() + 250ms;
                }
                ++asked;
                const auto t = clock_type::now();
                c.send(session->seal_request(bytes{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0}));
                while (const auto got = c.receive(200))
                    if (session->open_reply(*got)) {
                        ++served;
                        break;
                    }
                std::this_thread::sleep_until(t + 5ms);
            }
            flooding = false;
            flood.join();
            const double seconds = us_since(start) / 1e6;
            const double agent_ms = cpu_ms(agent) - before;
            std::printf("A source with its cookie sending %.0f initiations a second: the agent at %.0f%% of a core; "
                        "another console's new sessions %d of %d opened within a second; the established session "
                        "answered %d of %d\n",
                        static_cast<double>(sent) / seconds, 100.0 * agent_ms / 1000.0 / seconds, opened, tried, served,
                        asked);
        }
    }
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
    fs::remove_all(dir);
    return 0;
}
