// libwebsockets on libuv, served from the program's event loop.
#include "web/http_server.hpp"

#include <libwebsockets.h>
#include <uv.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>

#include "pc/host.hpp"

namespace web {

std::optional<std::string> http_request::arg(std::string_view name) const {
    for (const auto& [n, v] : query)
        if (n == name) return v;
    return std::nullopt;
}

namespace {

// What lws allocates (zeroed) for each connection: the id under which the server knows it.
struct connection_slot {
    connection_id id;
};

constexpr std::size_t chunk = 32 * 1024;  // of an HTTP body, written a part at a time

const std::pair<const char*, const char*> security_headers[] = {
    {"x-content-type-options:", "nosniff"},
    {"referrer-policy:", "same-origin"},
    {"cache-control:", "no-store"},
    {"x-frame-options:", "DENY"},
    {"content-security-policy:",
     "default-src 'self'; img-src 'self' data: blob:; connect-src 'self'; frame-ancestors 'none'; "
     "base-uri 'none'; form-action 'self'"},
};

std::string header(lws* wsi, lws_token_indexes token) {
    const int n = lws_hdr_total_length(wsi, token);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    if (lws_hdr_copy(wsi, s.data(), n + 1, token) < 0) return {};
    s.resize(static_cast<std::size_t>(n));
    return s;
}

void log_line(int level, const char* line) {
    (void)level;
    std::fprintf(stderr, "kestro-web: %s", line);  // lws ends its lines itself
}

}  // namespace

struct http_server::impl {
    struct exchange {  // one HTTP request and its response
        lws* wsi = nullptr;
        http_request request;
        bool too_large = false;
        std::optional<http_response> waiting;  // given later, its headers not yet written
        std::string body;                      // of the response
        std::size_t written = 0;
    };
    struct socket {
        lws* wsi = nullptr;
        std::deque<std::string> out;  // each with LWS_PRE bytes in front
        std::size_t queued = 0;
        std::string in;
    };

    server_handler& handler;
    server_settings settings;
    uv_loop_t loop{};
    bool loop_open = false;
    lws_context* context = nullptr;
    lws_vhost* vhost = nullptr;
    pc::event_id watch = 0;
    connection_id next_id = 1;
    std::unordered_map<connection_id, exchange> exchanges;
    std::unordered_map<connection_id, socket> sockets;
    std::uint64_t sent = 0;
    lws_protocols protocols[2]{};

    impl(server_handler& h, server_settings s) : handler(h), settings(std::move(s)) {}

    ~impl() {
        if (watch) pc::unwatch_descriptor(watch);
        if (context) lws_context_destroy(context);
        if (loop_open) {
            uv_run(&loop, UV_RUN_DEFAULT);  // lets the library's handles close
            // On a loop of the caller's, the first call leaves the context for the loop to
            // finish with; this one frees what is left.
            if (context) lws_context_destroy(context);
            uv_loop_close(&loop);
        }
    }

    static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
        lws_context* c = lws_get_context(wsi);
        auto* self = c ? static_cast<impl*>(lws_context_user(c)) : nullptr;
        auto* slot = static_cast<connection_slot*>(user);
        if (!self) return lws_callback_http_dummy(wsi, reason, user, in, len);
        switch (reason) {
            case LWS_CALLBACK_HTTP: return self->on_http(wsi, slot, static_cast<const char*>(in));
            case LWS_CALLBACK_HTTP_BODY: return self->on_body(slot, static_cast<const char*>(in), len);
            case LWS_CALLBACK_HTTP_BODY_COMPLETION: return self->on_body_done(wsi, slot);
            case LWS_CALLBACK_HTTP_WRITEABLE: return self->on_http_writable(wsi, slot);
            case LWS_CALLBACK_CLOSED_HTTP:
                if (slot && slot->id) self->exchanges.erase(slot->id);
                return 0;
            case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return self->on_filter(wsi, slot);
            case LWS_CALLBACK_ESTABLISHED: self->sockets[slot->id].wsi = wsi; return 0;
            case LWS_CALLBACK_RECEIVE: return self->on_receive(wsi, slot, static_cast<const char*>(in), len);
            case LWS_CALLBACK_SERVER_WRITEABLE: return self->on_ws_writable(wsi, slot);
            case LWS_CALLBACK_CLOSED:
                if (slot && self->sockets.erase(slot->id)) self->handler.on_close(slot->id);
                return 0;
            default: return lws_callback_http_dummy(wsi, reason, user, in, len);
        }
    }

    http_request read_request(lws* wsi, std::string path) {
        http_request r;
        if (lws_hdr_total_length(wsi, WSI_TOKEN_POST_URI) > 0) r.method = "POST";
        else if (lws_hdr_total_length(wsi, WSI_TOKEN_HEAD_URI) > 0) r.method = "HEAD";
        else if (lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0) r.method = "GET";
        else r.method = "OTHER";
        r.path = std::move(path);
        char fragment[1024];
        for (int n = 0; lws_hdr_copy_fragment(wsi, fragment, sizeof fragment, WSI_TOKEN_HTTP_URI_ARGS, n) > 0; ++n) {
            const std::string_view f = fragment;
            const auto eq = f.find('=');
            if (eq == std::string_view::npos) r.query.emplace_back(std::string(f), "");
            else r.query.emplace_back(std::string(f.substr(0, eq)), std::string(f.substr(eq + 1)));
        }
        r.cookie = header(wsi, WSI_TOKEN_HTTP_COOKIE);
        r.authorization = header(wsi, WSI_TOKEN_HTTP_AUTHORIZATION);
        r.host = header(wsi, WSI_TOKEN_HOST);
        r.origin = header(wsi, WSI_TOKEN_ORIGIN);
        r.secure = lws_is_ssl(wsi) != 0;
        return r;
    }

    int on_http(lws* wsi, connection_slot* slot, const char* uri) {
        slot->id = next_id++;
        exchange& x = exchanges[slot->id];
        x.wsi = wsi;
        x.request = read_request(wsi, uri ? uri : "/");
        x.request.id = slot->id;
        char peer[64] = {};
        x.request.peer = lws_get_peer_simple(wsi, peer, sizeof peer) ? peer : "";
        if (x.request.method == "POST") return 0;  // the body comes first
        return respond(wsi, slot->id);
    }

    int on_body(connection_slot* slot, const char* data, std::size_t len) {
        auto found = exchanges.find(slot->id);
        if (found == exchanges.end()) return -1;
        exchange& x = found->second;
        if (x.request.body.size() + len > settings.largest_body) x.too_large = true;
        else x.request.body.append(data, len);
        return 0;
    }

    int on_body_done(lws* wsi, connection_slot* slot) {
        lws_set_timeout(wsi, NO_PENDING_TIMEOUT, 0);
        return respond(wsi, slot->id);
    }

    int respond(lws* wsi, connection_id id) {
        exchange& x = exchanges[id];
        http_response answer;
        if (x.too_large) answer = {413, "text/plain; charset=utf-8", "The request's body is too large.\n", {}};
        else answer = handler.on_request(x.request);
        if (answer.later) return 0;  // answer() writes it when it comes
        return write_head(wsi, x, std::move(answer));
    }

    // The status line and headers now; the body a part at a time when the socket is writable.
    int write_head(lws* wsi, exchange& x, http_response answer) {
        unsigned char buffer[LWS_PRE + 8192];
        unsigned char *start = buffer + LWS_PRE, *p = start, *end = buffer + sizeof buffer - 1;
        const bool head = x.request.method == "HEAD";
        if (lws_add_http_common_headers(wsi, static_cast<unsigned>(answer.status), answer.content_type.c_str(),
                                        answer.body.size(), &p, end))
            return 1;
        auto add = [&](const char* name, const std::string& value) {
            return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                               reinterpret_cast<const unsigned char*>(value.data()),
                                               static_cast<int>(value.size()), &p, end);
        };
        for (const auto& [name, value] : security_headers)
            if (add(name, value)) return 1;
        for (const auto& [name, value] : answer.headers)
            if (add((name + ":").c_str(), value)) return 1;
        if (lws_finalize_write_http_header(wsi, start, &p, end)) return 1;
        if (head || answer.body.empty()) {
            const std::uint64_t id = x.request.id;
            exchanges.erase(id);
            return lws_http_transaction_completed(wsi) ? -1 : 0;
        }
        x.body = std::move(answer.body);
        x.written = 0;
        lws_callback_on_writable(wsi);
        return 0;
    }

    int on_http_writable(lws* wsi, connection_slot* slot) {
        auto found = exchanges.find(slot->id);
        if (found == exchanges.end()) return 0;
        exchange& x = found->second;
        if (x.waiting) {
            http_response answer = std::move(*x.waiting);
            x.waiting.reset();
            return write_head(wsi, x, std::move(answer));
        }
        if (x.written >= x.body.size()) return 0;
        const std::size_t n = std::min(chunk, x.body.size() - x.written);
        std::vector<unsigned char> b(LWS_PRE + n);
        std::memcpy(b.data() + LWS_PRE, x.body.data() + x.written, n);
        const bool last = x.written + n == x.body.size();
        if (lws_write(wsi, b.data() + LWS_PRE, n, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) != static_cast<int>(n))
            return 1;
        x.written += n;
        sent += n;
        if (!last) {
            lws_callback_on_writable(wsi);
            return 0;
        }
        exchanges.erase(found);
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }

    int on_filter(lws* wsi, connection_slot* slot) {
        slot->id = next_id++;
        const upgrade_answer a = handler.on_upgrade(read_request(wsi, header(wsi, WSI_TOKEN_GET_URI)), slot->id);
        if (a.accepted) {
            sockets[slot->id];
            return 0;
        }
        lws_return_http_status(wsi, static_cast<unsigned>(a.status), a.reason.c_str());
        return -1;
    }

    int on_receive(lws* wsi, connection_slot* slot, const char* data, std::size_t len) {
        auto found = sockets.find(slot->id);
        if (found == sockets.end()) return -1;
        socket& s = found->second;
        if (s.in.size() + len > settings.largest_message) {
            const std::string why = "message too large (at most " + std::to_string(settings.largest_message) + " bytes)";
            lws_close_reason(wsi, static_cast<lws_close_status>(close_too_large),
                             reinterpret_cast<unsigned char*>(const_cast<char*>(why.data())), why.size());
            return -1;
        }
        s.in.append(data, len);
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0) return 0;
        if (lws_frame_is_binary(wsi)) {
            const std::string why = "text messages only";
            lws_close_reason(wsi, static_cast<lws_close_status>(close_unsupported),
                             reinterpret_cast<unsigned char*>(const_cast<char*>(why.data())), why.size());
            return -1;
        }
        std::string message = std::move(s.in);
        s.in.clear();
        if (const auto refused = handler.on_message(slot->id, message)) {
            // Closed from here, the receive, where the library sends the close frame with its reason.
            std::string why = refused->reason.substr(0, 120);
            lws_close_reason(wsi, static_cast<lws_close_status>(refused->code),
                             reinterpret_cast<unsigned char*>(why.data()), why.size());
            return -1;
        }
        return 0;
    }

    int on_ws_writable(lws* wsi, connection_slot* slot) {
        auto found = sockets.find(slot->id);
        if (found == sockets.end()) return -1;
        socket& s = found->second;
        if (s.out.empty()) return 0;
        std::string& m = s.out.front();
        const std::size_t n = m.size() - LWS_PRE;
        if (lws_write(wsi, reinterpret_cast<unsigned char*>(m.data()) + LWS_PRE, n, LWS_WRITE_TEXT) < static_cast<int>(n))
            return -1;
        sent += n;
        s.queued -= n;
        s.out.pop_front();
        if (!s.out.empty()) lws_callback_on_writable(wsi);
        else handler.on_writable(slot->id);
        return 0;
    }
};

http_server::http_server(std::unique_ptr<impl> i) : impl_(std::move(i)) {}
http_server::~http_server() = default;

std::unique_ptr<http_server> http_server::start(const server_settings& s, server_handler& h, std::string& error) {
    auto i = std::make_unique<impl>(h, s);
    lws_set_log_level(LLL_ERR, log_line);
    if (uv_loop_init(&i->loop) != 0) {
        error = "cannot start the event loop (libuv)";
        return nullptr;
    }
    i->loop_open = true;
    i->protocols[0] = lws_protocols{"http", &impl::callback, sizeof(connection_slot), 4096, 0, nullptr, 0};
    void* loops[1] = {&i->loop};
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.options = LWS_SERVER_OPTION_LIBUV | LWS_SERVER_OPTION_VALIDATE_UTF8 | LWS_SERVER_OPTION_UV_NO_SIGSEGV_SIGFPE_SPIN;
    if (s.tls_cert) info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.foreign_loops = loops;
    info.port = s.listen.port;
    info.iface = s.listen.host.c_str();
    info.protocols = i->protocols;
    info.user = i.get();
    info.server_string = "kestro-web";
    info.alpn = "http/1.1";
    info.timeout_secs = 20;
    if (s.tls_cert) {
        info.ssl_cert_filepath = s.tls_cert->c_str();
        info.ssl_private_key_filepath = s.tls_key->c_str();
    }
    i->context = lws_create_context(&info);
    if (!i->context) {
        error = "cannot serve on " + s.listen.host + ":" + std::to_string(s.listen.port) +
                (s.tls_cert ? " (or the certificate and key cannot be used)" : "") +
                " (libwebsockets' libuv event library, Debian's libwebsockets-evlib-uv, is needed too)";
        return nullptr;
    }
    i->vhost = lws_get_vhost_by_name(i->context, "default");
    impl* raw = i.get();
    i->watch = pc::watch_descriptor(uv_backend_fd(&i->loop), [raw] { uv_run(&raw->loop, UV_RUN_NOWAIT); });
    return std::unique_ptr<http_server>(new http_server(std::move(i)));
}

std::uint16_t http_server::port() const {
    return impl_->vhost ? static_cast<std::uint16_t>(lws_get_vhost_listen_port(impl_->vhost)) : 0;
}

bool http_server::secure() const { return impl_->settings.tls_cert.has_value(); }

void http_server::serve() { uv_run(&impl_->loop, UV_RUN_NOWAIT); }

std::chrono::milliseconds http_server::next_work() const {
    const int t = uv_backend_timeout(&impl_->loop);
    return t < 0 ? std::chrono::milliseconds::max() : std::chrono::milliseconds(t);
}

void http_server::answer(std::uint64_t id, http_response r) {
    auto found = impl_->exchanges.find(id);
    if (found == impl_->exchanges.end() || !found->second.wsi) return;
    found->second.waiting = std::move(r);
    lws_callback_on_writable(found->second.wsi);
}

void http_server::send(connection_id id, std::string text) {
    auto found = impl_->sockets.find(id);
    if (found == impl_->sockets.end() || !found->second.wsi) return;
    auto& s = found->second;
    s.queued += text.size();
    std::string m(LWS_PRE, '\0');
    m += text;
    s.out.push_back(std::move(m));
    lws_callback_on_writable(s.wsi);
}

std::size_t http_server::queued_bytes(connection_id id) const {
    auto found = impl_->sockets.find(id);
    return found == impl_->sockets.end() ? 0 : found->second.queued;
}

std::uint64_t http_server::bytes_sent() const { return impl_->sent; }

}  // namespace web
