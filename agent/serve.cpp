// Start-up (source, station, the address line) and the request loop.
#include "agent/serve.hpp"

#include <chrono>
#include <cstdio>

#include "agent/endpoint.hpp"
#include "agent/node_text.hpp"
#include "agent/request_loop.hpp"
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

std::unique_ptr<screen_source> still_source_first(const options& o, std::string& error) {
    if (o.source == source_kind::screen) return file_source(o.screen_file, o.mode, error);
    if (o.source == source_kind::vcsa) return vcsa_source(o.vcsa_device, error);
    return nullptr;
}

}  // namespace

int run_agent(const options& o) {
    install_stop_signals();
    std::string error;
    // Files first (a bad one should not cost a port), then the station, then what needs its
    // address or must not start without one.
    std::unique_ptr<screen_source> source = still_source_first(o, error);
    if (!source && !error.empty()) return fail(error);

    std::unique_ptr<endpoint> station = endpoint::open(o.network, agent_socket, error);
    if (!station) return fail(error);
    const std::string address = menu_address(station->network(), station->node());

    // One line, flushed, so that scripts can read it; before a program takes over the terminal.
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    if (o.source == source_kind::demo) source = demo_source(o.mode.value_or(3), address);
    if (o.source == source_kind::program) {
        source = program_source(o.command, error);
        if (!source) return fail(error);
    }

    request_loop requests(*station, *source, o.allow);
    int exit_code = 0;
    while (!stop_requested()) {
        pc::current_host().idle(longest_idle);
        requests.serve_burst();
        if (const auto code = source->ended()) {
            exit_code = *code;
            break;
        }
    }
    return exit_code;
}

}  // namespace agent
