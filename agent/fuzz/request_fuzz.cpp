// libFuzzer target for the agent's request decoding: any datagram, as it reaches the agent's
// socket, goes through every reading a packet meets there: the plain form (station/answer and the
// agent's decision, then the reply built from memory) and the session messages (their kinds, and the session responder's
// handshake and transport paths with a fixed identity). Nothing may read or write out of bounds,
// leak, or build a reply longer than the largest one.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "agent/request.hpp"
#include "ipx/packet.hpp"
#include "noise/primitives.hpp"
#include "pc/memory.hpp"
#include "station/answer.hpp"
#include "station/session_responder.hpp"

namespace {

namespace pk = ipx::packet;

void plain_form(std::span<const std::uint8_t> packet) {
    static agent::allow_list allow = [] {
        agent::allow_list a;
        agent::add_allowed(a, "any");
        return a;
    }();
    static agent::answer_budget budget;
    const agent::outcome o = agent::decide(packet, {allow, budget, pc::duration{}});
    if (o.what != agent::verdict::answered) return;
    std::array<std::uint8_t, agent::largest_reply> reply;
    const std::size_t size = agent::build_reply(packet, pc::memory(), reply);
    if (size > reply.size()) std::abort();
}

void sessions(std::span<const std::uint8_t> packet) {
    namespace ss = station::session;
    const auto data = packet.subspan(ipx::header_size);
    if (!ss::kind_of(data)) return;
    // A responder of its own for each input, so that what one input leaves pending costs the next
    // nothing (and memory stays flat however long the run).
    static const noise::key_pair identity = noise::generate_key_pair();
    ss::responder_settings settings;
    settings.identity = identity;
    ss::responder responder(std::move(settings));
    ss::address from{};
    std::copy_n(packet.begin() + pk::source_network, from.size(), from.begin());
    (void)responder.take(data, from, ss::moment(std::chrono::seconds(1)), [](const ss::request_context&, ss::bytes request) {
        return ss::byte_string(request.begin(), request.end());
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> packet(data, size);
    if (size < ipx::header_size) return 0;  // the driver hands over no shorter packet
    plain_form(packet);
    sessions(packet);
    return 0;
}
