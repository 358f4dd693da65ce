// Start-up (source, station, the address line) and the request loop.
#include "agent/serve.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "agent/address_lines.hpp"
#include "agent/covered_source.hpp"
#include "agent/hardware_address.hpp"
#include "agent/station_commands.hpp"
#include "station/ipx_client.hpp"
#include "agent/node_text.hpp"
#include "agent/reboot_command.hpp"
#include "agent/request_loop.hpp"
#include "auth/identity.hpp"
#include "auth/key_lists.hpp"
#include "ipx/transport.hpp"
#include "agent/sources.hpp"
#include "agent/stop_signals.hpp"
#include "pc/host.hpp"

namespace agent {
namespace {

constexpr auto longest_idle = std::chrono::milliseconds(250);

int fail(const std::string& reason) {
    std::fprintf(stderr, "kestro-agent: %s\n", reason.c_str());
    return 1;
}

// Where execvp would find `program`: as given when it names a path, else along PATH. False, with
// the reason, when nothing there can run.
bool runnable(const std::string& program, std::string& error) {
    auto executable = [](const std::string& path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos) {
        if (executable(program)) return true;
        error = "cannot run " + program + ": " + (::access(program.c_str(), F_OK) == 0 ? "not an executable file" : "no such file");
        return false;
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string dir(dirs.substr(0, colon));
        if (executable((dir.empty() ? "." : dir) + "/" + program)) return true;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    error = "cannot run " + program + ": no such command on PATH";
    return false;
}

// Says what happened to the station's link (through a server: gone, registered again), and the
// station's address once it has registered again.
void report_link(station::ipx_client& client) {
    for (const std::string& notice : client.take_link_notices()) {
        std::fprintf(stderr, "kestro-agent: %s\n", notice.c_str());
        if (notice.rfind("registered again", 0) == 0)
            std::fprintf(stderr, "kestro-agent: this station is %s\n", menu_address(client.network(), client.node()).c_str());
    }
}

std::unique_ptr<screen_source> still_source_first(const options& o, std::string& error) {
    if (o.source == source_kind::screen) return file_source(o.screen_file, o.mode, error);
    if (o.source == source_kind::vcsa) return vcsa_source(o.vcsa_device, error, o.control);
    // A program starts once the station has its address, but one that cannot run is said first.
    if (o.source == source_kind::program && !runnable(o.command.at(0), error)) return nullptr;
    return nullptr;
}

// Says at start when key requests will be refused for want of a keyboard to type into.
void tell_about_control(const options& o, const screen_source& source) {
    if (!o.control) return;
    if (const auto why = source.keys_unavailable()) {
        const char* what = o.source == source_kind::vcsa ? "the virtual console" : "this screen source";
        std::fprintf(stderr, "kestro-agent: control of %s is not available: %s\n", what, why->c_str());
    }
}

}  // namespace

int write_station_key(const std::string& file) {
    std::string error;
    if (!auth::write_new_identity(file, "kestro-agent@" + host_name(), error)) {
        std::fprintf(stderr, "kestro-agent: %s\n", error.c_str());
        return 1;
    }
    const auto pair = auth::load_identity(file, error);
    if (!pair) {
        std::fprintf(stderr, "kestro-agent: %s\n", error.c_str());
        return 1;
    }
    std::printf("kestro-agent: station key %s written to %s\n", auth::fingerprint(pair->public_key).c_str(), file.c_str());
    return 0;
}

namespace {

// This station's key pair (--station-key FILE, made at first start as a service's host key is,
// or the service manager's credential) and the consoles it takes sessions from. Nothing, with
// the reason, when either file cannot be used.
std::optional<session_settings> sessions_from(const options& o, std::string& error) {
    if (!o.station_key_file) return session_settings{};
    const std::string& file = *o.station_key_file;
    const bool credential = o.station_key_from_credential;
    if (!credential && ::access(file.c_str(), F_OK) != 0 && errno == ENOENT) {
        if (!auth::write_new_identity(file, "kestro-agent@" + host_name(), error)) return std::nullopt;
        std::fprintf(stderr, "kestro-agent: made a new station key in %s\n", file.c_str());
    }
    auto identity = auth::load_identity(file, error, credential ? auth::file_trust::credential : auth::file_trust::secret);
    if (!identity) return std::nullopt;
    session_settings s;
    s.identity = *identity;
    if (o.authorised_consoles_file) {
        auto consoles = auth::authorised_consoles::load(*o.authorised_consoles_file, error);
        if (!consoles) return std::nullopt;
        s.consoles = *consoles;
    }
    s.control = o.control;
    s.reboot_command = o.reboot_command;
    const std::string from = credential ? "the service's credential " + std::string(station_key_credential) : file;
    std::fprintf(stderr, "kestro-agent: station key %s (%s); %zu authorised console(s)\n",
                 auth::fingerprint(s.identity.public_key).c_str(), from.c_str(), s.consoles.size());
    return s;
}

// What the session commands need: the power off command, the lock's limit, the hardware
// address (given, found, or none).
command_settings commands_from(const options& o) {
    command_settings c;
    c.power_off_command = o.poweroff_command;
    c.lock_limit = o.lock_limit;
    if (o.hardware_address) c.hardware = o.hardware_address;
    else if (!o.no_hardware_address) c.hardware = hardware_address_for(o.network);
    return c;
}

// One station this process serves: its socket, and the judging of its requests.
struct served_station {
    std::unique_ptr<station::ipx_client> client;
    std::unique_ptr<request_loop> requests;
    std::unique_ptr<session_requests> sessions;
};

// A console reading block after block sends its next request within microseconds of the last
// answer: right after answering, that request is waited for in the station's socket itself, one
// system call where an idle wait takes a poll and then a read. Only where the idle wait would
// watch nothing else (one station's socket and the stop pipe: no program's terminal) and no timer
// falls due within the wait; when nothing comes, the idle wait goes on as before, so a quiet
// agent still sleeps. A stop signal ends the wait (EINTR) or is seen after it.
bool waited_in_socket(const std::vector<served_station>& stations) {
    if (stations.size() != 1 || pc::watched_descriptors() > 2) return false;
    pc::host& h = pc::current_host();
    if (!h.real_clock() || pc::next_call_time() - h.now() < ipx::transport::direct_wait) return false;
    return stations.front().client->wait_briefly();
}

}  // namespace

int run_agent(const options& o) {
    install_stop_signals();
    std::string error;
    // A key file that cannot be used is refused as SSH refuses one: the file, the reason, code 2.
    const std::optional<session_settings> sessions = sessions_from(o, error);
    if (!sessions) {
        fail(error);
        return 2;
    }
    // Files first (a bad one should not cost a port), then the station, then what needs its
    // address or must not start without one.
    std::unique_ptr<screen_source> source = still_source_first(o, error);
    if (!source && !error.empty()) return fail(error);

    std::vector<served_station> stations;
    for (unsigned i = 0; i < o.stations; ++i) {
        ipx::settings at = o.network;
        if (at.port != 0) {
            if (at.port + i > 65535) return fail("--stations " + std::to_string(o.stations) + " runs past port 65535");
            at.port = static_cast<std::uint16_t>(at.port + i);
        }
        std::unique_ptr<station::ipx_client> client =
            station::ipx_client::open(at, station::agent_socket, error, station::agent_sizes);
        if (!client) return fail(error);
        stations.push_back({std::move(client), nullptr, nullptr});
    }
    station::ipx_client& first = *stations.front().client;
    const std::string address = menu_address(first.network(), first.node());

    // Flushed, so that scripts can read them; before a program takes over the terminal. The first
    // line is the address alone (scripts read it), then a menu item line for each address
    // answered on; then the same for each further demo station.
    const bool every_address = !o.network.server_host && o.network.address == "0.0.0.0";
    for (const served_station& s : stations) {
        std::printf("%s\n", menu_address(s.client->network(), s.client->node()).c_str());
        for (const std::string& line : menu_item_lines(host_name(), s.client->network(), s.client->node(), every_address))
            std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    if (o.source == source_kind::demo) source = demo_source(o.mode.value_or(3), address);
    if (o.source == source_kind::program) {
        source = program_source(o.command, error);
        if (!source) return fail(error);
    }

    tell_about_control(o, *source);
    // What consoles put over the screen is in everything served from it.
    covered_source screen(*source);
    station_commands commands(commands_from(o), screen);
    for (served_station& s : stations) {
        s.requests = std::make_unique<request_loop>(*s.client, screen, o.allow, !o.network.server_host);
        if (o.station_key_file) {
            s.sessions = std::make_unique<session_requests>(*sessions, *s.client, screen, s.requests->log(), commands);
            s.requests->take_sessions_with(*s.sessions);
        }
    }
    int exit_code = 0;
    bool asked = false;
    while (!stop_requested()) {
        if (!(asked && waited_in_socket(stations))) pc::current_host().idle(longest_idle);
        asked = false;
        for (served_station& s : stations) {
            asked = s.requests->serve_burst() || asked;
            report_link(*s.client);
        }
        reap_reboot_commands();
        commands.tick(pc::current_host().now());
        if (const auto code = source->ended()) {
            exit_code = *code;
            break;
        }
    }
    return exit_code;
}

}  // namespace agent
