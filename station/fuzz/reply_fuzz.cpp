// libFuzzer target for the reply decoding of every console: any datagram, as it reaches a
// console's socket, read as the answer to a status request and to a block read (the reply rules,
// the sender matched), and handed to a session initiator waiting for its handshake's response and, on another one, as
// a transport reply. Nothing may read out of bounds or leak, and a reply taken must hold what
// a console then reads.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "noise/primitives.hpp"
#include "station/session_initiator.hpp"
#include "station/wire.hpp"

namespace {

namespace ss = station::session;

void plain_form(std::span<const std::uint8_t> packet) {
    const station::address asked{{}, {0x7F, 0, 0, 1, 0x87, 0xE9}};
    (void)station::from_station(station::source_of(packet), asked);
    if (const auto r = station::read_reply(packet, station::block_request(0xB800, 0x0200))) {
        if (r->block.size() != station::block_size) std::abort();
        volatile std::uint8_t last = r->block.back();
        (void)last;
    }
    (void)station::read_reply(packet, station::status_request());
}

void sessions(std::span<const std::uint8_t> packet) {
    if (packet.size() < station::header_size) return;
    const auto data = packet.subspan(station::header_size);
    static const noise::key_pair identity = noise::generate_key_pair();
    ss::initiator waiting(identity, [](const noise::key&) { return true; });
    waiting.start(ss::moment(0));
    (void)waiting.take(data, ss::moment(1000000));
    (void)waiting.open_reply(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> packet(data, size);
    plain_form(packet);
    sessions(packet);
    return 0;
}
