// The client's socket, its listens in emulated memory, the packets they took and its send ECB.
#include "station/ipx_client.hpp"

#include <algorithm>

#include "ipx/packet.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/interrupts.hpp"
#include "pc/memory.hpp"

namespace station {
namespace {

// Conventional memory for the clients' records: from above the console's own records in the
// program's data segment up to display memory, handed out in paragraphs, first fit.
constexpr std::uint32_t first_paragraph = pc::program_data_segment + 0x40;
constexpr std::uint32_t end_paragraph = 0xA000;
// Each client's event service routine gets its own far address beside the driver's entry.
constexpr std::size_t most_clients = 128;

struct span_of_paragraphs {
    std::uint32_t first, count;
};
std::vector<span_of_paragraphs>& taken_memory() {
    static std::vector<span_of_paragraphs> taken;  // in address order
    return taken;
}
std::vector<bool>& taken_routines() {
    static std::vector<bool> taken(most_clients);
    return taken;
}

std::optional<std::uint32_t> take_paragraphs(std::uint32_t count) {
    auto& taken = taken_memory();
    std::uint32_t at = first_paragraph;
    auto next = taken.begin();
    for (; next != taken.end() && next->first < at + count; ++next) at = std::max(at, next->first + next->count);
    if (at + count > end_paragraph) return std::nullopt;
    taken.insert(next, {at, count});
    return at;
}

void give_back_paragraphs(std::uint32_t first) {
    auto& taken = taken_memory();
    std::erase_if(taken, [first](const span_of_paragraphs& s) { return s.first == first; });
}

std::optional<std::size_t> take_routine() {
    auto& taken = taken_routines();
    const auto free = std::find(taken.begin(), taken.end(), false);
    if (free == taken.end()) return std::nullopt;
    *free = true;
    return static_cast<std::size_t>(free - taken.begin());
}

pc::far_ptr routine_address(std::size_t index) {
    return {static_cast<std::uint16_t>(0x0E00 + 0x10 * index), 0x0010};
}

constexpr std::uint32_t round_up16(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + 15) / 16 * 16); }

}  // namespace

// Where a client's records lie: `listens` slots of an ECB and its buffer, then the send ECB and
// its buffer, each on a paragraph of its own.
struct ipx_client::region {
    std::uint32_t first_paragraph = 0, paragraphs = 0;
    std::size_t routine = 0;
    std::uint32_t slot_bytes = 0;
    client_sizes sizes;

    std::uint32_t base() const { return first_paragraph * 16; }
    ipx::ecb<1>& listen(std::size_t i) const { return at<ipx::ecb<1>>(base() + i * slot_bytes); }
    std::span<std::uint8_t> listen_buffer(std::size_t i) const {
        return {pc::host_pointer(base() + i * slot_bytes + 48, sizes.largest_received), sizes.largest_received};
    }
    std::uint32_t send_at() const { return base() + static_cast<std::uint32_t>(sizes.listens) * slot_bytes; }
    ipx::ecb<1>& send_ecb() const { return at<ipx::ecb<1>>(send_at()); }
    std::span<std::uint8_t> send_buffer() const {
        return {pc::host_pointer(send_at() + 48, sizes.largest_sent), sizes.largest_sent};
    }
    std::size_t slot_of(pc::far_ptr ecb) const {
        const std::uint32_t linear = pc::linear(ecb);
        if (linear < base() || (linear - base()) % slot_bytes != 0) return sizes.listens;
        return (linear - base()) / slot_bytes;
    }

    template <class T>
    static T& at(std::uint32_t linear) {
        return *reinterpret_cast<T*>(pc::host_pointer(linear, sizeof(T)));
    }
    ~region() {
        give_back_paragraphs(first_paragraph);
        taken_routines()[routine] = false;
    }
};

std::unique_ptr<ipx_client> ipx_client::open(const ipx::settings& settings, std::uint16_t wire_socket,
                                             std::string& error, const client_sizes& sizes) {
    if (settings.driver == ipx::settings::kind::none) {
        error = "IPX driver could not be detected (IPX_DRIVER=none)";
        return nullptr;
    }
    std::unique_ptr<ipx::transport> link = ipx::open_udp(settings, error);
    if (!link) return nullptr;
    return open(std::make_unique<ipx::driver>(std::move(link), settings.network), wire_socket, error, sizes);
}

std::unique_ptr<ipx_client> ipx_client::open(std::unique_ptr<ipx::driver> d, std::uint16_t wire_socket,
                                             std::string& error, const client_sizes& sizes) {
    auto r = std::make_unique<region>();
    r->sizes = sizes;
    r->slot_bytes = 48 + round_up16(sizes.largest_received);
    const std::uint32_t bytes = r->slot_bytes * static_cast<std::uint32_t>(sizes.listens) + 48 + round_up16(sizes.largest_sent);
    const std::optional<std::size_t> routine = take_routine();
    const std::optional<std::uint32_t> first = routine ? take_paragraphs(bytes / 16 + 1) : std::nullopt;
    if (!first) {
        if (routine) taken_routines()[*routine] = false;
        error = "no room left in conventional memory for another IPX socket";
        return nullptr;
    }
    r->routine = *routine;
    r->first_paragraph = *first;
    r->paragraphs = bytes / 16 + 1;
    std::fill_n(pc::host_pointer(r->base(), r->paragraphs * 16), r->paragraphs * 16, std::uint8_t{0});
    std::uint16_t socket = ipx::held_socket(wire_socket);
    if (d->open_socket(socket) != ipx::cc_success) {
        error = "IPX driver: cannot open socket " + std::to_string(wire_socket);
        return nullptr;
    }
    return std::make_unique<ipx_client>(opened{}, std::move(d), socket, sizes, std::move(r));
}

ipx_client::ipx_client(opened, std::unique_ptr<ipx::driver> d, std::uint16_t held_socket, const client_sizes& sizes,
                       std::unique_ptr<region> r)
    : driver_(std::move(d)), socket_(held_socket), sizes_(sizes), region_(std::move(r)),
      waiting_(sizes.most_waiting * sizes.largest_received), waiting_size_(sizes.most_waiting),
      current_(sizes.largest_received) {
    pc::install_far_routine(routine_address(region_->routine), [this](pc::registers& regs) { completed({regs.si, regs.es}); });
    for (std::size_t i = 0; i < sizes_.listens; ++i) post(i);
}

ipx_client::~ipx_client() {
    driver_->close_socket(socket_);
    pc::remove_far_routine(routine_address(region_->routine));
}

ipx::network_number ipx_client::network() const { return driver_->network(); }
ipx::node_address ipx_client::node() const { return driver_->node(); }
ipx::node_address ipx_client::node_seen_by(const ipx::node_address& destination) const {
    return driver_->node_seen_by(destination);
}
std::vector<std::string> ipx_client::take_link_notices() { return driver_->take_link_notices(); }

bool ipx_client::route_exists(const ipx::network_number& network, const ipx::node_address& node) {
    std::array<std::uint8_t, 12> address{};
    std::copy(network.begin(), network.end(), address.begin());
    std::copy(node.begin(), node.end(), address.begin() + 4);
    return driver_->get_local_target(address).completion == ipx::cc_success;
}

void ipx_client::post(std::size_t slot) {
    ipx::ecb<1>& e = region_->listen(slot);
    const std::span<std::uint8_t> buffer = region_->listen_buffer(slot);
    e = {};
    e.eventserviceroutine = routine_address(region_->routine);
    e.socketnumber = socket_;
    e.fragmentcount = 1;
    e.fragments[0] = {pc::far_address_of(buffer.data()), static_cast<std::uint16_t>(buffer.size())};
    driver_->listen_for_packet(pc::far_address_of(&e));
}

void ipx_client::completed(pc::far_ptr ecb) {
    // Runs inside the driver's delivery, which takes no datagram meanwhile: posting the listen
    // again here reads nothing, so the packets still to come in this batch find it waiting.
    const std::size_t slot = region_->slot_of(ecb);
    if (slot >= sizes_.listens) return;
    const std::span<std::uint8_t> buffer = region_->listen_buffer(slot);
    if (region_->listen(slot).completioncode == ipx::cc_success) {
        if (waiting_count_ == sizes_.most_waiting) {
            ++overflowed_;
        } else {
            const std::size_t at = (first_waiting_ + waiting_count_++) % sizes_.most_waiting;
            const std::size_t length = ipx::packet::get16(buffer, ipx::packet::length);
            waiting_size_[at] = std::min(length, buffer.size());
            std::copy_n(buffer.begin(), waiting_size_[at], waiting_.begin() + at * sizes_.largest_received);
        }
    }
    // An agent's block reads reach this memory: nothing another station sent may be read back.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    post(slot);
}

std::size_t ipx_client::hand_over(const taker& take) {
    // A packet is handed over from a copy, since `take` may call the driver and so add more.
    std::size_t handed = 0;
    while (waiting_count_ > 0) {
        const std::size_t size = waiting_size_[first_waiting_];
        std::copy_n(waiting_.begin() + first_waiting_ * sizes_.largest_received, size, current_.begin());
        first_waiting_ = (first_waiting_ + 1) % sizes_.most_waiting;
        --waiting_count_;
        take(std::span<const std::uint8_t>(current_).first(size));
        ++handed;
    }
    return handed;
}

void ipx_client::take_received(const taker& take) {
    hand_over(take);
    if (!sizes_.serve_while_taking) return;  // what the host's idling took in is all
    for (int rounds = 0; rounds < 8; ++rounds) {
        driver_->serve();
        if (hand_over(take) == 0) return;
    }
}

bool ipx_client::wait_briefly() { return driver_->wait_briefly(); }

bool ipx_client::send(std::span<const std::uint8_t> packet, const ipx::node_address& immediate) {
    const std::span<std::uint8_t> buffer = region_->send_buffer();
    if (packet.size() > buffer.size()) return false;
    std::copy(packet.begin(), packet.end(), buffer.begin());
    ipx::ecb<1>& e = region_->send_ecb();
    e = {};
    e.socketnumber = socket_;
    e.immediateaddress = immediate;
    e.fragmentcount = 1;
    e.fragments[0] = {pc::far_address_of(buffer.data()), static_cast<std::uint16_t>(packet.size())};
    driver_->send_packet(pc::far_address_of(&e));  // completes before it returns
    const bool sent = e.completioncode == ipx::cc_success;
    // Nor what went to another station (its address, the reply).
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    e = {};
    return sent;
}

}  // namespace station
