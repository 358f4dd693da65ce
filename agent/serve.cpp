// Start-up (source, station, the address line), the request loop and the reboot log.
#include "agent/serve.hpp"

#include <chrono>
#include <cstdio>

#include "agent/endpoint.hpp"
#include "agent/node_text.hpp"
#include "agent/request.hpp"
#include "agent/sources.hpp"
#include "agent/stop_signals.hpp"
#include "ipx/packet.hpp"
#include "pc/host.hpp"
#include "pc/memory.hpp"

namespace agent {
namespace {

constexpr auto longest_idle = std::chrono::milliseconds(250);

int fail(const std::string& reason) {
    std::fprintf(stderr, "kestro-agent: %s\n", reason.c_str());
    return 1;
}

// One line per reboot request, but no more than one a second: a flood of them must not flood
// the log too.
class reboot_log {
public:
    void record(const ipx::network_number& network, const ipx::node_address& node) {
        const pc::duration now = pc::current_host().now();
        if (logged_once_ && now - last_ < std::chrono::seconds(1)) {
            ++held_back_;
            return;
        }
        std::fprintf(stderr, "kestro-agent: reboot request from %s ignored", menu_address(network, node).c_str());
        if (held_back_) std::fprintf(stderr, " (and %lu more since the last line)", held_back_);
        std::fprintf(stderr, "\n");
        logged_once_ = true;
        last_ = now;
        held_back_ = 0;
    }

private:
    bool logged_once_ = false;
    pc::duration last_{};
    unsigned long held_back_ = 0;
};

void answer_arrived(endpoint& station, screen_source& source, const allow_list& allow, reboot_log& log) {
    std::array<std::uint8_t, largest_reply> reply;
    station.take_received([&](std::span<const std::uint8_t> request) {
        source.refresh();  // each answer shows the screen as it is now
        const outcome o = answer(request, pc::memory(), allow, reply);
        namespace pk = ipx::packet;
        if (o.what == verdict::answered) {
            station.send(std::span(reply).first(o.reply_size), pk::get_node(reply, pk::destination_node));
        } else if (o.what == verdict::reboot_ignored) {
            ipx::network_number net;
            std::copy_n(request.begin() + pk::source_network, net.size(), net.begin());
            log.record(net, pk::get_node(request, pk::source_node));
        }
    });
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

    reboot_log log;
    int exit_code = 0;
    while (!stop_requested()) {
        pc::current_host().idle(longest_idle);
        answer_arrived(*station, *source, o.allow, log);
        if (const auto code = source->ended()) {
            exit_code = *code;
            break;
        }
    }
    return exit_code;
}

}  // namespace agent
