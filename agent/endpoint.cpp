// The station's socket, its listen ring and its send ECB.
#include "agent/endpoint.hpp"

#include <algorithm>
#include <atomic>

#include "ipx/packet.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/memory.hpp"

namespace agent {

// Where the ECBs and buffers lie: the conventional memory kept for program records.
struct endpoint::records {
    struct listen_slot {
        ipx::ecb<1> ecb;
        std::array<std::uint8_t, largest_received> packet;
    };
    std::array<listen_slot, listen_count> listens;
    ipx::ecb<1> send_ecb;
    std::array<std::uint8_t, largest_sent> send_packet;
};

namespace {

constexpr std::uint16_t records_offset = 0x0000;

std::uint8_t inuse(const ipx::ecb<1>& e) {
    return std::atomic_ref<const std::uint8_t>(e.inuseflag).load(std::memory_order_acquire);
}

}  // namespace

std::unique_ptr<endpoint> endpoint::open(const ipx::settings& settings, std::uint16_t wire_socket,
                                         std::string& error) {
    std::unique_ptr<ipx::transport> link = ipx::open_udp(settings, error);
    if (!link) return nullptr;
    auto d = std::make_unique<ipx::driver>(std::move(link), settings.network);
    std::uint16_t socket = ipx::held_socket(wire_socket);
    if (d->open_socket(socket) != ipx::cc_success) {
        error = "IPX driver: cannot open socket " + std::to_string(wire_socket);
        return nullptr;
    }
    return std::make_unique<endpoint>(opened{}, std::move(d), socket);
}

endpoint::endpoint(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket)
    : driver_(std::move(d)), socket_(held_socket),
      records_(&pc::place<records>(pc::program_data_segment, records_offset)) {
    for (std::size_t i = 0; i < listen_count; ++i) post(i);
}

endpoint::~endpoint() { driver_->close_socket(socket_); }

ipx::network_number endpoint::network() const { return driver_->network(); }
ipx::node_address endpoint::node() const { return driver_->node(); }

void endpoint::post(std::size_t slot) {
    records::listen_slot& s = records_->listens[slot];
    s.ecb = {};
    s.ecb.socketnumber = socket_;
    s.ecb.fragmentcount = 1;
    s.ecb.fragments[0] = {pc::far_address_of(s.packet.data()), static_cast<std::uint16_t>(s.packet.size())};
    driver_->listen_for_packet(pc::far_address_of(&s.ecb));
}

void endpoint::take_received(const taker& take) {
    // What has arrived was taken in while the host idled (the transport watches its socket);
    // every driver call below takes in more.
    // Listens complete in the order they were posted, and each is posted again at once, so the
    // ring's next slot is always the oldest one outstanding.
    for (std::size_t n = 0; n < listen_count; ++n) {
        records::listen_slot& s = records_->listens[next_];
        if (inuse(s.ecb) != 0) break;
        if (s.ecb.completioncode == ipx::cc_success) {
            const std::size_t length = ipx::packet::get16(s.packet, ipx::packet::length);
            take(std::span<const std::uint8_t>(s.packet).first(std::min(length, s.packet.size())));
        }
        post(next_);
        next_ = (next_ + 1) % listen_count;
    }
}

void endpoint::send(std::span<const std::uint8_t> packet, const ipx::node_address& immediate) {
    records& r = *records_;
    const std::size_t size = std::min(packet.size(), r.send_packet.size());
    std::copy_n(packet.begin(), size, r.send_packet.begin());
    r.send_ecb = {};
    r.send_ecb.socketnumber = socket_;
    r.send_ecb.immediateaddress = immediate;
    r.send_ecb.fragmentcount = 1;
    r.send_ecb.fragments[0] = {pc::far_address_of(r.send_packet.data()), static_cast<std::uint16_t>(size)};
    driver_->send_packet(pc::far_address_of(&r.send_ecb));  // completes before it returns
}

}  // namespace agent
