// The station's socket, its listens, the packets they took and its send ECB.
#include "agent/endpoint.hpp"

#include <algorithm>

#include "ipx/packet.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/interrupts.hpp"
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
constexpr std::uint16_t records_paragraphs = (sizeof(endpoint::records) + 15) / 16;

// Each endpoint's event service routine gets its own far address beside the driver's entry, and
// its records their own paragraphs (several stations in one process: --stations).
std::uint16_t endpoints_made = 0;
pc::far_ptr routine_address(std::uint16_t index) {
    return {static_cast<std::uint16_t>(0x0E00 + 0x10 * index), 0x0010};
}


}  // namespace

std::unique_ptr<endpoint> endpoint::open(const ipx::settings& settings, std::uint16_t wire_socket,
                                         std::string& error) {
    std::unique_ptr<ipx::transport> link = ipx::open_udp(settings, error);
    if (!link) return nullptr;
    return open(std::make_unique<ipx::driver>(std::move(link), settings.network), wire_socket, error);
}

std::unique_ptr<endpoint> endpoint::open(std::unique_ptr<ipx::driver> d, std::uint16_t wire_socket,
                                         std::string& error) {
    std::uint16_t socket = ipx::held_socket(wire_socket);
    if (d->open_socket(socket) != ipx::cc_success) {
        error = "IPX driver: cannot open socket " + std::to_string(wire_socket);
        return nullptr;
    }
    return std::make_unique<endpoint>(opened{}, std::move(d), socket);
}

endpoint::endpoint(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket)
    : driver_(std::move(d)), socket_(held_socket),
      records_(&pc::place<records>(static_cast<std::uint16_t>(pc::program_data_segment + endpoints_made * records_paragraphs),
                                   records_offset)),
      routine_(routine_address(endpoints_made)), waiting_(most_waiting) {
    ++endpoints_made;
    pc::install_far_routine(routine_, [this](pc::registers& r) { completed({r.si, r.es}); });
    for (std::size_t i = 0; i < listen_count; ++i) post(i);
}

endpoint::~endpoint() {
    driver_->close_socket(socket_);
    pc::remove_far_routine(routine_);
}

ipx::network_number endpoint::network() const { return driver_->network(); }
ipx::node_address endpoint::node() const { return driver_->node(); }
ipx::node_address endpoint::node_seen_by(const ipx::node_address& destination) const {
    return driver_->node_seen_by(destination);
}

void endpoint::post(std::size_t slot) {
    records::listen_slot& s = records_->listens[slot];
    s.ecb = {};
    s.ecb.eventserviceroutine = routine_;
    s.ecb.socketnumber = socket_;
    s.ecb.fragmentcount = 1;
    s.ecb.fragments[0] = {pc::far_address_of(s.packet.data()), static_cast<std::uint16_t>(s.packet.size())};
    driver_->listen_for_packet(pc::far_address_of(&s.ecb));
}

void endpoint::completed(pc::far_ptr ecb) {
    // Runs inside the driver's delivery, which takes no datagram meanwhile: posting the listen
    // again here reads nothing, so the packets still to come in this batch find it waiting.
    const auto found = std::find_if(records_->listens.begin(), records_->listens.end(), [&](const auto& s) {
        return pc::linear(pc::far_address_of(&s.ecb)) == pc::linear(ecb);
    });
    if (found == records_->listens.end()) return;
    if (found->ecb.completioncode == ipx::cc_success) {
        if (waiting_count_ == waiting_.size()) {
            ++overflowed_;
        } else {
            waiting_packet& w = waiting_[(first_waiting_ + waiting_count_++) % waiting_.size()];
            const std::size_t length = ipx::packet::get16(found->packet, ipx::packet::length);
            w.size = std::min(length, found->packet.size());
            std::copy_n(found->packet.begin(), w.size, w.bytes.begin());
        }
    }
    // Block reads reach this memory: nothing another station sent may be read back from it.
    found->packet.fill(0);
    post(static_cast<std::size_t>(found - records_->listens.begin()));
}

void endpoint::take_received(const taker& take) {
    // What has arrived was taken in while the host idled (the transport watches its socket).
    // A packet is handed over from a copy, since `take` may call the driver and so add more.
    waiting_packet current;
    while (waiting_count_ > 0) {
        current = waiting_[first_waiting_];
        first_waiting_ = (first_waiting_ + 1) % waiting_.size();
        --waiting_count_;
        take(std::span<const std::uint8_t>(current.bytes).first(current.size));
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
    // Nor what went to another station (its address, the reply).
    r.send_packet.fill(0);
    r.send_ecb = {};
}

}  // namespace agent
