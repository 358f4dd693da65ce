// The test client's handshake and frames.
#include "web/tests/websocket_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>

namespace webtest {

int websocket_client::frame::close_code() const {
    if (opcode != 8 || payload.size() < 2) return 0;
    return static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]);
}

websocket_client::~websocket_client() {
    if (fd_ >= 0) ::close(fd_);
}

int websocket_client::connect(int port, const std::string& path, const std::vector<std::string>& headers) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
    for (const std::string& h : headers) request += h + "\r\n";
    request += "\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    // The answer's head, byte by byte up to the blank line (what follows is frames).
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        std::string one;
        if (!read_exactly(1, one, 10000)) break;
        head += one;
    }
    answer_ = head;
    if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0) return 0;
    if (head.compare(9, 3, "101") != 0) {  // the body too, for the reason
        std::string rest;
        while (read_exactly(1, rest, 2000)) answer_ += rest, rest.clear();
    }
    return std::stoi(head.substr(9, 3));
}

bool websocket_client::read_exactly(std::size_t n, std::string& out, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (buffered_.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char b[65536];
        const ssize_t got = ::recv(fd_, b, sizeof b, 0);
        if (got <= 0) return false;
        buffered_.append(b, static_cast<std::size_t>(got));
    }
    out += buffered_.substr(0, n);
    buffered_.erase(0, n);
    return true;
}

void websocket_client::send_frame(int opcode, const std::string& payload) {
    std::string f;
    f += static_cast<char>(0x80 | opcode);
    const std::size_t n = payload.size();
    if (n < 126) {
        f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(n >> 8), f += static_cast<char>(n & 0xFF);
    } else {
        f += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((n >> shift) & 0xFF);
    }
    std::mt19937 random(static_cast<unsigned>(n));
    char mask[4];
    for (char& m : mask) m = static_cast<char>(random());
    f.append(mask, 4);
    for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
    std::size_t done = 0;
    while (done < f.size()) {
        const ssize_t sent = ::send(fd_, f.data() + done, f.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return;  // the server closed: what it said is read next
        done += static_cast<std::size_t>(sent);
    }
}

void websocket_client::send_text(const std::string& text) { send_frame(1, text); }
void websocket_client::send_binary(const std::string& bytes) { send_frame(2, bytes); }

std::optional<websocket_client::frame> websocket_client::receive(int timeout_ms) {
    std::string head;
    if (!read_exactly(2, head, timeout_ms)) return std::nullopt;
    frame f;
    f.opcode = head[0] & 0x0F;
    std::uint64_t n = head[1] & 0x7F;
    std::string more;
    if (n == 126) {
        if (!read_exactly(2, more, timeout_ms)) return std::nullopt;
        n = static_cast<unsigned char>(more[0]) << 8 | static_cast<unsigned char>(more[1]);
    } else if (n == 127) {
        if (!read_exactly(8, more, timeout_ms)) return std::nullopt;
        n = 0;
        for (char c : more) n = n << 8 | static_cast<unsigned char>(c);
    }
    if (!read_exactly(static_cast<std::size_t>(n), f.payload, timeout_ms)) return std::nullopt;
    return f;
}

std::optional<std::string> websocket_client::receive_text_with(const std::string& needle, int timeout_ms) {
    while (auto f = receive(timeout_ms)) {
        if (f->opcode == 1 && f->payload.find(needle) != std::string::npos) return f->payload;
        if (f->opcode == 8) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<websocket_client::frame> websocket_client::receive_close(int timeout_ms) {
    while (auto f = receive(timeout_ms))
        if (f->opcode == 8) return f;
    return std::nullopt;
}

}  // namespace webtest
