// kestro-web's main loop: one thread, one wait. The IPX driver's socket and the HTTP server's
// descriptor are served in the same wait; each turn takes the replies in, sends what the
// poller and control have due, and publishes the news to the browsers. SIGTERM and SIGINT end
// it cleanly.
#pragma once

#include <functional>
#include <string>

#include "auth/key_lists.hpp"
#include "station/ipx_client.hpp"
#include "web/http_server.hpp"
#include "web/site.hpp"

namespace web {

struct app_settings {
    site_settings site;
    watch::poll_settings polling;
    server_settings server;
    // The console's identity: stations that take it are asked inside secure sessions, and
    // controlled only so; their keys are checked against (and new ones added to) `known`.
    std::optional<noise::key_pair> identity;
    std::shared_ptr<auth::known_stations> known;
    std::string token;
    std::optional<std::filesystem::path> accounts;
};

// Runs until a signal ends it; the exit code. `ready` gets the address to open (the token in it)
// once the server listens.
int run_web(station::ipx_client& socket, app_settings settings, const std::function<void(const std::string&)>& ready);

// The address a browser opens: scheme, host (the machine's name for a wildcard address, IPv6 in
// brackets), port, and the token.
std::string open_address(const listen_address& listen, std::uint16_t port, bool secure, const std::string& token);

}  // namespace web
