// The end-to-end harness: process control, the raw-IPX console, the relay.
#include "agent/tests/harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

namespace agent_test {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put16(bytes& p, std::size_t at, std::uint16_t v) {
    p[at] = static_cast<std::uint8_t>(v >> 8);
    p[at + 1] = static_cast<std::uint8_t>(v);
}
node node_at(const bytes& p, std::size_t at) {
    node n;
    std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), 6, n.begin());
    return n;
}

int udp_socket(const char* address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<bytes> receive_on(int fd, std::chrono::milliseconds deadline, sockaddr_in* sender = nullptr) {
    const auto end = clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left < 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        bytes buffer(2048);
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n < 0) continue;
        if (sender) *sender = from;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
}

}  // namespace

node node_of(const sockaddr_in& a) {
    node n;
    std::memcpy(n.data(), &a.sin_addr.s_addr, 4);
    std::memcpy(n.data() + 4, &a.sin_port, 2);
    return n;
}

sockaddr_in address_of(const node& n) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, n.data(), 4);
    std::memcpy(&a.sin_port, n.data() + 4, 2);
    return a;
}

std::string hex(const node& n) {
    static constexpr char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : n) s += d[b >> 4], s += d[b & 15];
    return s;
}

node parse_hex_node(const std::string& h) {
    node n{};
    for (std::size_t i = 0; i < 6; ++i) n[i] = static_cast<std::uint8_t>(std::stoi(h.substr(i * 2, 2), nullptr, 16));
    return n;
}

agent_process::agent_process(std::vector<std::string> args, bool wait_for_address) {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("kestro_agent_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(dir_);
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        std::vector<char*> argv;
        std::string program = KESTRO_AGENT_PATH;
        argv.push_back(program.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (!wait_for_address) return;
    // The address line, or the end of the process, within a deadline.
    const std::regex line(R"(^\[([0-9A-F]{8})\] \[([0-9A-F]{12})\]\n)");
    const auto end = clock::now() + 5s;
    while (clock::now() < end) {
        std::smatch m;
        const std::string text = read_file(out);
        if (std::regex_search(text, m, line)) {
            line_ = m.str(0).substr(0, m.str(0).size() - 1);
            address_ = parse_hex_node(m.str(2));
            return;
        }
        if (finish(0, 0ms)) return;
        std::this_thread::sleep_for(5ms);
    }
}

agent_process::~agent_process() {
    if (!exit_code_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string agent_process::output() const { return read_file(dir_ / "stdout"); }
std::string agent_process::errors() const { return read_file(dir_ / "stderr"); }

long agent_process::rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

long agent_process::cpu_ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces): state is the 3rd, utime the 14th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

std::optional<int> agent_process::finish(int signal, std::chrono::milliseconds deadline) {
    if (exit_code_) return exit_code_;
    if (signal) ::kill(pid_, signal);
    const auto end = clock::now() + deadline;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_code_;
        }
        if (clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

std::uint16_t wire_port(const node& n) {
    std::uint16_t p;
    std::memcpy(&p, n.data() + 4, 2);
    return p;
}

long flood_queue_bound() {
    long allowed = 1L << 20;  // what the agent asks for (ipx/udp_transport.cpp)
    std::ifstream in("/proc/sys/net/core/rmem_max");
    if (long most = 0; in >> most) allowed = std::min(allowed, most);
    return 2 * allowed / 4;  // the kernel doubles what it grants, for its own accounting
}

long receive_queue_bytes(std::uint16_t wire_port) {
    const unsigned port = ntohs(wire_port);
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
        const auto colon = local.find(':');
        const auto split = queues.find(':');
        if (colon == std::string::npos || split == std::string::npos) continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
        return std::stol(queues.substr(split + 1), nullptr, 16);
    }
    return 0;
}

console_client::console_client(const char* address, std::uint16_t port) : fd_(udp_socket(address, port)) {}
console_client::~console_client() {
    if (fd_ >= 0) ::close(fd_);
}

node console_client::self() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return node_of(a);
}

void console_client::send_raw(const node& to, const bytes& datagram) const {
    const sockaddr_in a = address_of(to);
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
}

bytes request_packet(const node& to, const node& from, std::uint8_t command, std::uint16_t segment,
                     std::uint16_t offset, std::uint16_t quantity, std::uint8_t marker) {
    bytes p(40, 0);
    put16(p, 0, 0xFFFF);
    put16(p, 2, 40);
    p[5] = 4;
    std::copy(to.begin(), to.end(), p.begin() + 10);
    put16(p, 16, 0x87E9);
    std::copy(from.begin(), from.end(), p.begin() + 22);
    put16(p, 28, 0x87EA);
    p[30] = command;
    p[31] = marker;
    p[32] = static_cast<std::uint8_t>(offset), p[33] = static_cast<std::uint8_t>(offset >> 8);
    p[34] = static_cast<std::uint8_t>(segment), p[35] = static_cast<std::uint8_t>(segment >> 8);
    p[36] = static_cast<std::uint8_t>(quantity), p[37] = static_cast<std::uint8_t>(quantity >> 8);
    return p;
}

void console_client::request(const node& to, std::uint8_t command, std::uint16_t segment, std::uint16_t offset,
                             std::uint16_t quantity, std::uint8_t marker) const {
    send_raw(to, request_packet(to, self(), command, segment, offset, quantity, marker));
}

std::optional<bytes> console_client::receive(std::chrono::milliseconds deadline) const {
    return receive_on(fd_, deadline);
}

std::optional<bytes> console_client::receive_from(node& sender, std::chrono::milliseconds deadline) const {
    sockaddr_in from{};
    auto got = receive_on(fd_, deadline, &from);
    if (got) sender = node_of(from);
    return got;
}

std::optional<bytes> console_client::receive_from_station(const node& station, std::chrono::milliseconds deadline) const {
    const auto end = clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
        sockaddr_in from{};
        auto got = receive_on(fd_, std::max(left, std::chrono::milliseconds(0)), &from);
        if (!got) return std::nullopt;
        if (std::memcmp(&from.sin_port, station.data() + 4, 2) == 0) return got;
    }
}

std::optional<bytes> console_client::ask(const node& to, std::uint8_t command, std::uint16_t segment,
                                         std::uint16_t offset, std::uint16_t quantity) const {
    request(to, command, segment, offset, quantity);
    return receive();
}

std::optional<bytes> console_client::read_page(const node& to, std::uint16_t segment, std::size_t size) const {
    bytes page;
    for (std::size_t offset = 0; offset < size; offset += 512) {
        const auto r = read_block(to, segment, static_cast<std::uint16_t>(offset));
        if (!r || r->size() != 552) return std::nullopt;
        page.insert(page.end(), r->begin() + 40, r->end());
    }
    page.resize(size);
    return page;
}

void console_client::drain() const {
    while (receive(0ms)) {
    }
}

std::string text_of_row(const bytes& page, int row, int columns) {
    std::string s;
    for (int c = 0; c < columns; ++c) s += static_cast<char>(page.at(static_cast<std::size_t>((row * columns + c) * 2)));
    return s;
}

void send_to_server(const console_client& client, std::uint16_t server, const bytes& datagram) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::sendto(client.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

std::optional<node> register_with(const console_client& client, std::uint16_t server) {
    bytes r(30, 0);
    put16(r, 0, 0xFFFF);
    put16(r, 2, 30);
    put16(r, 16, 2);
    put16(r, 28, 2);
    send_to_server(client, server, r);
    const auto answer = client.receive(2000ms);
    if (!answer || answer->size() < 30) return std::nullopt;
    return node_at(*answer, 10);
}

namespace {

// The ports the system hands out for "any free port" (net.ipv4.ip_local_port_range).
std::pair<unsigned, unsigned> ephemeral_ports() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 32768, high = 60999;
    in >> low >> high;
    return {low, high};
}

}  // namespace

std::uint16_t free_ports(int count) {
    // Above the ports the system hands out for "any free port", where no other test's socket
    // can take them between this search and the bind that follows; below them if there is no
    // room above. Tests run side by side: each process starts its search somewhere else.
    const auto [low, high] = ephemeral_ports();
    unsigned first = high + 1, last = 65535;
    if (last < first + 1000) first = 1024, last = low - 1;
    const unsigned span = last - first + 1 - static_cast<unsigned>(count);
    const unsigned start = first + static_cast<unsigned>(::getpid()) * 97 % span;
    for (unsigned tries = 0, b = start; tries < 200; ++tries, b = first + (b - first + count + 7) % span) {
        const auto base = static_cast<std::uint16_t>(b);
        std::vector<int> held;
        bool all_free = true;
        for (int i = 0; i < count && all_free; ++i) {
            const int fd = udp_socket("127.0.0.1", static_cast<std::uint16_t>(base + i));
            if (fd < 0) all_free = false;
            else held.push_back(fd);
        }
        for (int fd : held) ::close(fd);
        if (all_free) return base;
    }
    return 0;
}

}  // namespace agent_test
