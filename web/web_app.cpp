// The loop.
#include "web/web_app.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "watch/stations/identity_setting.hpp"
#include "pc/host.hpp"

namespace web {
namespace {

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(stop_pipe[1], &b, 1);
}

bool catch_stop_signals() {
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction a {};
    a.sa_handler = on_stop_signal;
    sigemptyset(&a.sa_mask);
    ::sigaction(SIGTERM, &a, nullptr);
    ::sigaction(SIGINT, &a, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void log_line(std::string_view text) {
    std::fprintf(stderr, "kestro-web: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

std::vector<station::address> addresses(const std::vector<watch::menu_station>& s) {
    std::vector<station::address> a;
    a.reserve(s.size());
    for (const auto& m : s) a.push_back(m.address);
    return a;
}

}  // namespace

std::string open_address(const listen_address& listen, std::uint16_t port, bool secure, const std::string& token) {
    std::string host = listen.host;
    if (host == "0.0.0.0" || host == "::") {
        char name[256] = {};
        host = ::gethostname(name, sizeof name - 1) == 0 && name[0] ? name : "localhost";
    } else if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return std::string(secure ? "https" : "http") + "://" + host + ":" + std::to_string(port) + "/?token=" + token;
}

int run_web(station::ipx_client& socket, app_settings settings, const std::function<void(const std::string&)>& ready) {
    if (!catch_stop_signals()) {
        log_line("cannot catch signals");
        return 1;
    }
    account_list accounts(settings.accounts);
    std::string error;
    if (!accounts.load(error)) {
        log_line(error);
        return 2;
    }
    access_control access(settings.token, accounts);
    watch::poller polls(socket, addresses(settings.site.stations), settings.polling);
    const std::vector<watch::menu_station>& stations = settings.site.stations;
    if (settings.identity)
        polls.use_sessions(*settings.identity, [&](std::size_t i, const noise::key& k, std::string& detail) {
            if (watch::station_key_trusted(settings.known.get(), stations[i].address, k, detail)) return true;
            log_line("the key of " + stations[i].name + " " + station::address_text(stations[i].address) + " changed (" +
                     detail + "): refused");
            return false;
        });
    watch::station_controls controls(polls);
    settings.site.signing = settings.identity.has_value();
    password_checks checks(account_password_matches);
    site pages(settings.site, polls, controls, access, checks, log_line);  // keeps its own copy of the stations
    auto server = http_server::start(settings.server, pages, error);
    if (!server) {
        log_line(error);
        return 1;
    }
    pages.attach(*server);
    ready(open_address(settings.server.listen, server->port(), server->secure(), settings.token));

    bool stopping = false;
    const pc::event_id stop_watch = pc::watch_descriptor(stop_pipe[0], [&stopping] { stopping = true; });
    while (!stopping) {
        const watch::clock::time_point now = watch::clock::now();
        socket.take_received([&](std::span<const std::uint8_t> p) { polls.take(p, now); });
        controls.run(now);
        pages.run_commands(now);
        polls.run(now);
        pages.publish(now);
        auto until = std::min(polls.next_run(), pages.next_publish());
        const auto library = server->next_work();
        if (library != std::chrono::milliseconds::max()) until = std::min(until, now + library);
        const auto timeout = std::max(watch::clock::duration::zero(), until - now);
        pc::serve_events(std::chrono::duration_cast<pc::duration>(timeout));
        server->serve();
    }
    pc::unwatch_descriptor(stop_watch);
    log_line("stopped");
    return 0;
}

}  // namespace web
