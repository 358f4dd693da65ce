// The key setting, and signing and checking through the console's own records.
#include "link/signing.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "station/counter.hpp"
#include "station/signed_form.hpp"
#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"

namespace nodelink {
namespace {

constexpr std::size_t header_bytes = station::header_size, record_bytes = station::record_size,
                      block_bytes = station::block_size;

std::optional<signing_setting>& setting() {
    static std::optional<signing_setting> s;
    return s;
}

station::counter_source& counters() {
    static station::counter_source c;
    return c;
}
std::uint64_t last_counter = 0;

// This station as the workstation asked will see it: this network, the node the driver shows
// that destination, the console socket.
station::socket_address own_address_towards(const std::array<std::uint8_t, 12>& destination) {
    std::array<std::uint8_t, 10> here{};
    ipxgetinternetworkaddress(here);
    std::array<std::uint8_t, 6> node_there{}, seen{};
    std::copy_n(destination.begin() + 4, 6, node_there.begin());
    ipxnodeseenby(node_there, seen);
    station::socket_address a{};
    std::copy_n(here.begin(), 4, a.begin());
    std::copy(seen.begin(), seen.end(), a.begin() + 4);
    a[10] = station::console_socket >> 8;
    a[11] = station::console_socket & 0xFF;
    return a;
}

}  // namespace

const signing_setting& signing() {
    if (!setting()) {
        signing_setting s;
        if (const char* path = std::getenv(key_file_variable); path && *path) {
            s.wanted = true;
            s.key = auth::load_key(path, s.problem);
        }
        setting() = std::move(s);
    }
    return *setting();
}

void reset_signing() { setting().reset(); }

void sign_request() {
    const auth::key& key = *signing().key;
    // The addresses are asked before the tail is filled: the driver calls pass through it.
    const station::socket_address source = own_address_towards(ipxheader_send.destinationaddress);
    last_counter = counters().next();
    const auth::tag tag = station::request_tag(key, ipxheader_send.destinationaddress, source, ipxcommand_send.command,
                                            last_counter, {});
    const auto counter = station::counter_bytes(last_counter);
    std::copy(counter.begin(), counter.end(), signedtail_send.begin());
    std::copy(tag.begin(), tag.end(), signedtail_send.begin() + counter.size());
    ipx_ecb_send.fragmentcount = 3;
    ipx_ecb_send.signedtail_send = far_address(&signedtail_send);
    ipx_ecb_send.length2 = static_cast<std::uint16_t>(signedtail_send.size());
}

bool signed_reply_valid(std::size_t data_wanted) {
    const auto* length = reinterpret_cast<const std::uint8_t*>(&ipxheader_listen.length);
    const std::size_t size = static_cast<std::size_t>(length[0] << 8 | length[1]);
    if (size != header_bytes + record_bytes + data_wanted + station::signed_overhead) return false;
    // The packet as it came, from the fragments the listen spread it over.
    std::vector<std::uint8_t> packet(size);
    std::memcpy(packet.data(), &ipxheader_listen, header_bytes);
    std::copy(ipxcommand_listen.command.begin(), ipxcommand_listen.command.end(), packet.begin() + header_bytes);
    const std::size_t after_record = size - header_bytes - record_bytes;
    const std::size_t in_data = std::min(after_record, block_bytes);
    std::copy_n(incoming_data.begin(), in_data, packet.begin() + header_bytes + record_bytes);
    std::copy_n(signedtail_listen.begin(), after_record - in_data, packet.begin() + header_bytes + record_bytes + in_data);
    return station::reply_valid(packet, data_wanted, *signing().key, last_counter);
}

}  // namespace nodelink
