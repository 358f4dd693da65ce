// The stand-ins' sockets and the process that answers on them.
#include "watch/bench/stand_in_stations.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace watchbench {
namespace {

constexpr int columns = 80, rows = 25;

// The cell at `row`, `column` of a text page (character and attribute bytes).
void put_cell(std::vector<std::uint8_t>& page, int row, int column, std::uint8_t character, std::uint8_t attribute) {
    const std::size_t at = 2 * static_cast<std::size_t>(row * columns + column);
    page[at] = character;
    page[at + 1] = attribute;
}

// The screen of a station `seconds` after the start.
void draw_screen(std::vector<std::uint8_t>& page, screens kind, long long seconds) {
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) put_cell(page, row, column, ' ', 0x07);
    const std::string line = kind == screens::still ? std::string("C:\\> a screen that does not change")
                                                    : "C:\\> uptime " + std::to_string(seconds) + " s";
    for (int column = 0; column < std::min(static_cast<int>(line.size()), columns); ++column)
        put_cell(page, 0, column, static_cast<std::uint8_t>(line[static_cast<std::size_t>(column)]), 0x07);
    if (kind != screens::moving_bar) return;
    constexpr int bar_width = columns / 5, bar_height = rows / 5, bar_top = 10;
    const int bar_left = static_cast<int>(seconds % 5) * bar_width;
    for (int row = bar_top; row < bar_top + bar_height; ++row)
        for (int column = bar_left; column < bar_left + bar_width; ++column) put_cell(page, row, column, ' ', 0x70);
}

// A status or block read request in, its reply out: the reply's header is the request's with
// source and destination swapped, packet type 4, a block read answered with 512 bytes of `page`.
std::size_t answer(const std::uint8_t* q, const std::vector<std::uint8_t>& page, std::uint8_t* r) {
    const bool block = q[30] == '1';
    const std::size_t size = block ? 552 : 40;
    std::memset(r, 0, size);
    r[0] = r[1] = 0xFF;
    r[2] = static_cast<std::uint8_t>(size >> 8);
    r[3] = static_cast<std::uint8_t>(size);
    r[5] = 4;
    std::memcpy(r + 6, q + 18, 12);
    std::memcpy(r + 18, q + 6, 12);
    std::memcpy(r + 30, q + 30, 10);
    r[31] = 3;
    if (block) {
        const std::size_t offset = q[32] | q[33] << 8;
        for (std::size_t i = 0; i < 512; ++i) r[40 + i] = offset + i < page.size() ? page[offset + i] : 0;
    }
    return size;
}

[[noreturn]] void serve(const std::vector<int>& fds, screens kind) {
    const int ep = ::epoll_create1(0);
    for (std::size_t i = 0; i < fds.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = static_cast<std::uint32_t>(i);
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
    }
    std::vector<std::uint8_t> page(2 * columns * rows);
    long long drawn = 0;
    draw_screen(page, kind, drawn);
    const auto started = std::chrono::steady_clock::now();
    std::vector<epoll_event> events(256);
    for (;;) {
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        const long long seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
        if (kind != screens::still && seconds != drawn) draw_screen(page, kind, drawn = seconds);
        for (int k = 0; k < n; ++k) {
            const int fd = fds[events[static_cast<std::size_t>(k)].data.u32];
            for (;;) {
                std::uint8_t q[2048], r[552];
                sockaddr_in from{};
                socklen_t from_length = sizeof from;
                const ssize_t got = ::recvfrom(fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
                if (got < 0) break;
                if (got < 40) continue;
                ::sendto(fd, r, answer(q, page, r), 0, reinterpret_cast<sockaddr*>(&from), from_length);
            }
        }
    }
}

}  // namespace

stand_in_stations::stand_in_stations(int n, screens kind) {
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("stand-in station's socket");
            std::exit(1);
        }
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        ports_.push_back(ntohs(a.sin_port));
        fds.push_back(fd);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the benchmark
        serve(fds, kind);
    }
    for (int fd : fds) ::close(fd);
}

void stand_in_stations::write_menu(const std::filesystem::path& file) const {
    std::ofstream menu(file);
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "PC %04zu{[00000000] [7F000001%04X]}\n", i, ports_[i]);
        menu << line;
    }
}

stand_in_stations::~stand_in_stations() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace watchbench
