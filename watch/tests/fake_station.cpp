// The scripted workstation's socket and answers.
#include "watch/tests/fake_station.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace watchtest {

fake_station::fake_station() : page_(38400, 0) { open({0}); }

fake_station::fake_station(const std::vector<int>& ports) : page_(38400, 0) { open(ports); }

void fake_station::open(const std::vector<int>& ports) {
    for (std::size_t i = 0; i < 4000; i += 2) page_[i] = ' ', page_[i + 1] = 0x07;
    for (int port : ports) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            socklen_t n = sizeof a;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
            port_ = ntohs(a.sin_port);
            thread_ = std::thread([this] { serve(); });
            return;
        }
        if (fd_ >= 0) ::close(fd_);
    }
    throw std::runtime_error("no port to bind");
}

fake_station::~fake_station() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::string fake_station::address() const {
    char text[32];
    std::snprintf(text, sizeof text, "[00000000] [7F000001%04X]", port_);
    return text;
}

void fake_station::write_text(int row, const std::string& text) {
    std::lock_guard<std::mutex> hold(page_lock_);
    for (std::size_t i = 0; i < text.size() && i < 80; ++i) {
        page_[2 * (static_cast<std::size_t>(row) * 80 + i)] = static_cast<std::uint8_t>(text[i]);
        page_[2 * (static_cast<std::size_t>(row) * 80 + i) + 1] = 0x1F;
    }
}

void fake_station::serve() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        std::uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n < 40) continue;
        ++requests_;
        if (!silent_) answer(buffer, static_cast<std::size_t>(n), &from, from_size);
    }
}

void fake_station::answer(const std::uint8_t* request, std::size_t, const void* from, unsigned from_size) {
    const std::uint8_t command = request[30];
    const bool block = command == '1';
    std::vector<std::uint8_t> reply(block ? 552 : 40, 0);
    reply[0] = reply[1] = 0xFF;
    reply[2] = static_cast<std::uint8_t>(reply.size() >> 8);
    reply[3] = static_cast<std::uint8_t>(reply.size());
    reply[5] = 4;
    std::copy_n(request + 18, 12, reply.begin() + 6);   // back to the sender
    std::copy_n(request + 6, 12, reply.begin() + 18);   // from the address asked
    std::copy_n(request + 30, 10, reply.begin() + 30);  // the record echoed
    reply[31] = mode_;
    reply[38] = 0;
    reply[39] = 0;
    if (block) {
        const std::size_t offset = request[32] | request[33] << 8;
        std::lock_guard<std::mutex> hold(page_lock_);
        for (std::size_t i = 0; i < 512; ++i) reply[40 + i] = offset + i < page_.size() ? page_[offset + i] : 0;
    }
    ::sendto(fd_, reply.data(), reply.size(), 0, static_cast<const sockaddr*>(from), from_size);
}

}  // namespace watchtest
