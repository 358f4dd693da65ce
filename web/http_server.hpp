// The HTTP and WebSocket server: libwebsockets (HTTP/1.1, RFC 6455 WebSockets, TLS through
// OpenSSL) on a libuv loop of its own, whose one descriptor (libuv's backend) is served from
// the program's event loop beside the IPX driver's socket, so that one thread and one wait
// serve the stations and the browsers. What a request gets is the handler's business: the
// server hands it the request whole (headers it needs, query, a bounded body) and writes back
// the response it returns, at once or when the handler gives it later; WebSocket messages
// arrive whole (bounded) and go out in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/options.hpp"

namespace web {

struct http_request {
    std::string method;  // "GET", "POST", "HEAD"...
    std::string path;    // without the query
    std::vector<std::pair<std::string, std::string>> query;  // decoded
    std::string cookie, authorization, host, origin;
    std::string body;  // of a POST
    bool secure = false;
    std::string peer;      // the client's IP address
    std::uint64_t id = 0;  // the exchange's, for an answer given later

    std::optional<std::string> arg(std::string_view name) const;
};

struct http_response {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // "set-cookie", "location"...
    // Nothing to send yet: the handler answers with http_server::answer() once it can (the
    // connection waits, the loop serves on).
    bool later = false;

    static http_response answered_later() { return {0, {}, {}, {}, true}; }
};

// The answer to a WebSocket upgrade: accepted, or refused with an HTTP status and why.
struct upgrade_answer {
    bool accepted = false;
    int status = 403;
    std::string reason;
};

using connection_id = std::uint64_t;

// A message refused: the WebSocket is closed with this code and reason.
struct refusal {
    int code = 1008;
    std::string reason;
};

class server_handler {
public:
    virtual ~server_handler() = default;
    virtual http_response on_request(const http_request& r) = 0;
    virtual upgrade_answer on_upgrade(const http_request& r, connection_id id) = 0;
    virtual std::optional<refusal> on_message(connection_id id, std::string_view text) = 0;
    virtual void on_writable(connection_id id) { (void)id; }  // the send queue ran empty
    virtual void on_close(connection_id id) = 0;
};

struct server_settings {
    listen_address listen;
    std::optional<std::string> tls_cert, tls_key;
    std::size_t largest_message = 16 * 1024;  // a longer WebSocket message closes with 1009
    std::size_t largest_body = 16 * 1024;     // a longer POST body is refused with 413
};

// WebSocket close codes the server uses.
inline constexpr int close_too_large = 1009, close_unsupported = 1003, close_policy = 1008;

class http_server {
public:
    static std::unique_ptr<http_server> start(const server_settings& s, server_handler& h, std::string& error);
    ~http_server();
    http_server(const http_server&) = delete;
    http_server& operator=(const http_server&) = delete;

    std::uint16_t port() const;
    bool secure() const;
    // Serves what is ready without waiting (also done when the descriptor is readable).
    void serve();
    // How long the library can wait before it has work of its own (timers); max() for never.
    std::chrono::milliseconds next_work() const;

    // The response to the request `id` that was answered later; dropped when the client has gone.
    void answer(std::uint64_t id, http_response r);
    void send(connection_id id, std::string text);
    std::size_t queued_bytes(connection_id id) const;
    std::uint64_t bytes_sent() const;

    struct impl;

private:
    explicit http_server(std::unique_ptr<impl> i);
    std::unique_ptr<impl> impl_;
};

}  // namespace web
