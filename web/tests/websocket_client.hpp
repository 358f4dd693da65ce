// A bare WebSocket client for the tests, on a plain TCP socket, so that a test can send what a
// browser never would: a handshake without a cookie or from another origin, frames larger than
// the server takes, binary frames, unknown messages. Frames follow RFC 6455 (masked, as a
// client's must be).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webtest {

class websocket_client {
public:
    // Connects to 127.0.0.1:`port` and asks for an upgrade of `path` with `headers` added
    // ("Cookie: ...", "Origin: ..."); the HTTP status of the answer (101 when upgraded), or 0.
    int connect(int port, const std::string& path, const std::vector<std::string>& headers);
    ~websocket_client();

    void send_text(const std::string& text);
    void send_binary(const std::string& bytes);

    struct frame {
        int opcode = 0;       // 1 text, 2 binary, 8 close
        std::string payload;  // for a close: the code (2 bytes) then the reason
        int close_code() const;
    };
    // The next frame, or nothing when none came within `timeout_ms` or the connection ended.
    std::optional<frame> receive(int timeout_ms = 10000);
    // Text frames until one whose payload contains `needle`.
    std::optional<std::string> receive_text_with(const std::string& needle, int timeout_ms = 10000);
    // The close frame the server sends, skipping others.
    std::optional<frame> receive_close(int timeout_ms = 10000);

    const std::string& answer() const { return answer_; }  // the HTTP answer's head (or body)

private:
    bool read_exactly(std::size_t n, std::string& out, int timeout_ms);
    void send_frame(int opcode, const std::string& payload);

    int fd_ = -1;
    std::string buffered_, answer_;
};

}  // namespace webtest
