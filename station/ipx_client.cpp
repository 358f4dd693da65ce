// The client's socket, its listen ring and its send ECB, in the emulated PC's memory where
// the driver reaches them by far pointers.
#include "station/ipx_client.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "ipx/packet.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/memory.hpp"

namespace station {

struct ipx_client::records {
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
// The records lie in conventional memory from the program's data segment on; the ECBs are
// reached by normalised far pointers, so they may span several segments.
static_assert(pc::linear(pc::program_data_segment, 0) + sizeof(ipx_client::records) < 0xA0000,
              "the records must fit in conventional memory");

std::uint8_t inuse(const ipx::ecb<1>& e) {
    return std::atomic_ref<const std::uint8_t>(e.inuseflag).load(std::memory_order_acquire);
}

}  // namespace

std::unique_ptr<ipx_client> ipx_client::open(const ipx::settings& settings, std::uint16_t wire_socket,
                                             std::string& error) {
    if (settings.driver == ipx::settings::kind::none) {
        error = "IPX driver could not be detected (IPX_DRIVER=none)";
        return nullptr;
    }
    std::unique_ptr<ipx::transport> link = ipx::open_udp(settings, error);
    if (!link) return nullptr;
    return open(std::make_unique<ipx::driver>(std::move(link), settings.network), wire_socket, error);
}

std::unique_ptr<ipx_client> ipx_client::open(std::unique_ptr<ipx::driver> d, std::uint16_t wire_socket,
                                             std::string& error) {
    std::uint16_t socket = ipx::held_socket(wire_socket);
    if (d->open_socket(socket) != ipx::cc_success) {
        error = "IPX driver: cannot open socket " + std::to_string(wire_socket);
        return nullptr;
    }
    return std::make_unique<ipx_client>(opened{}, std::move(d), socket);
}

ipx_client::ipx_client(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket)
    : driver_(std::move(d)), socket_(held_socket),
      records_(&pc::place<records>(pc::program_data_segment, records_offset)) {
    for (std::size_t i = 0; i < listen_count; ++i) post(i);
}

ipx_client::~ipx_client() { driver_->close_socket(socket_); }

ipx::network_number ipx_client::network() const { return driver_->network(); }
ipx::node_address ipx_client::node() const { return driver_->node(); }
ipx::node_address ipx_client::node_seen_by(const ipx::node_address& destination) const {
    return driver_->node_seen_by(destination);
}

bool ipx_client::route_exists(const ipx::network_number& network, const ipx::node_address& node) {
    std::array<std::uint8_t, 12> address{};
    std::copy(network.begin(), network.end(), address.begin());
    std::copy(node.begin(), node.end(), address.begin() + 4);
    return driver_->get_local_target(address).completion == ipx::cc_success;
}

void ipx_client::post(std::size_t slot) {
    records::listen_slot& s = records_->listens[slot];
    s.ecb = {};
    s.ecb.socketnumber = socket_;
    s.ecb.fragmentcount = 1;
    s.ecb.fragments[0] = {pc::far_address_of(s.packet.data()), static_cast<std::uint16_t>(s.packet.size())};
    driver_->listen_for_packet(pc::far_address_of(&s.ecb));
}

void ipx_client::take_received(const taker& take) {
    // Listens complete in the order they were posted and each is posted again at once, so the
    // ring's next slot is always the oldest one outstanding. The ring is emptied before the
    // driver is asked for more: what the driver takes in while no listen is free is dropped.
    const auto drain = [&] {
        std::size_t taken = 0;
        for (; taken < listen_count; ++taken) {
            records::listen_slot& s = records_->listens[next_];
            if (inuse(s.ecb) != 0) break;
            if (s.ecb.completioncode == ipx::cc_success) {
                const std::size_t length = ipx::packet::get16(s.packet, ipx::packet::length);
                take(std::span<const std::uint8_t>(s.packet).first(std::min(length, s.packet.size())));
            }
            post(next_);
            next_ = (next_ + 1) % listen_count;
        }
        return taken;
    };
    drain();
    for (int rounds = 0; rounds < 8; ++rounds) {
        driver_->serve();
        if (drain() == 0) return;
    }
}

bool ipx_client::send(std::span<const std::uint8_t> packet, const ipx::node_address& immediate) {
    if (packet.size() > largest_sent) return false;
    ipx::ecb<1>& e = records_->send_ecb;
    std::copy(packet.begin(), packet.end(), records_->send_packet.begin());
    e = {};
    e.socketnumber = socket_;
    e.immediateaddress = immediate;
    e.fragmentcount = 1;
    e.fragments[0] = {pc::far_address_of(records_->send_packet.data()), static_cast<std::uint16_t>(packet.size())};
    driver_->send_packet(pc::far_address_of(&e));
    return e.completioncode == ipx::cc_success;
}

}  // namespace station
