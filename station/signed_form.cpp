// Building and checking signed packets. Every length is checked before any byte is hashed.
#include "station/signed_form.hpp"

#include <algorithm>

namespace station {

using auth::key;
using auth::tag;

namespace {

std::uint16_t big16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}
void put_big16(std::span<std::uint8_t> p, std::size_t at, std::size_t value) {
    p[at] = static_cast<std::uint8_t>(value >> 8);
    p[at + 1] = static_cast<std::uint8_t>(value);
}

std::span<const std::uint8_t, 12> address_at(std::span<const std::uint8_t> p, std::size_t at) {
    return p.subspan(at).first<12>();
}

constexpr std::size_t record_sequence = 2, record_key_count = 6;

}  // namespace

std::array<std::uint8_t, counter_size> counter_bytes(std::uint64_t counter) {
    std::array<std::uint8_t, counter_size> out;
    for (std::size_t i = 0; i < counter_size; ++i) out[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    return out;
}
std::uint64_t read_counter(std::span<const std::uint8_t, counter_size> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t b : bytes) value = value << 8 | b;
    return value;
}

std::optional<std::size_t> request_data_size(std::span<const std::uint8_t, record_size> record) {
    if (record[0] != command_keys) return 0;
    const std::size_t keys = record_word(record, record_key_count);
    if (keys > most_keys) return std::nullopt;
    return 2 * keys;
}

std::size_t reply_data_size(std::uint8_t command) { return command == command_block_read ? 512 : 0; }

tag request_tag(const key& k, std::span<const std::uint8_t, 12> destination, std::span<const std::uint8_t, 12> source,
                std::span<const std::uint8_t, record_size> record, std::uint64_t counter,
                std::span<const std::uint8_t> data) {
    const auto c = counter_bytes(counter);
    return auth::hmac_sha256(k, {destination, source, record, c, data});
}

tag reply_tag(const key& k, std::span<const std::uint8_t, 12> destination, std::span<const std::uint8_t, 12> source,
              std::span<const std::uint8_t, record_size> record, std::span<const std::uint8_t> data,
              std::uint64_t counter) {
    const auto c = counter_bytes(counter);
    return auth::hmac_sha256(k, {destination, source, record, data, c});
}

bool is_signed_request(std::span<const std::uint8_t> packet) {
    return packet.size() > header_size + 1 && packet[header_size + 1] == signed_marker;
}

std::optional<signed_request> parse_signed_request(std::span<const std::uint8_t> packet) {
    if (packet.size() < smallest_signed_request || packet.size() > largest_signed_request) return std::nullopt;
    if (big16(packet, length_at) != packet.size() || !is_signed_request(packet)) return std::nullopt;
    const auto record = record_of(packet);
    const auto data_size = request_data_size(record);
    if (!data_size || packet.size() != smallest_signed_request + *data_size) return std::nullopt;
    const std::size_t data_at = header_size + record_size + counter_size;
    return signed_request{record, read_counter(packet.subspan(header_size + record_size).first<counter_size>()),
                          packet.subspan(data_at, *data_size), packet.subspan(data_at + *data_size).first<auth::tag_size>()};
}

bool request_tag_valid(std::span<const std::uint8_t> packet, const signed_request& r, const socket_address& source,
                       const key& k) {
    const tag expected = request_tag(k, address_at(packet, destination_at), source, r.record, r.counter, r.data);
    return auth::same_tag(expected, r.tag);
}

std::size_t sign_request(std::span<std::uint8_t> packet, std::size_t data_size, const key& k,
                         const socket_address& source, std::uint64_t counter) {
    const std::size_t size = smallest_signed_request + data_size;
    const std::size_t data_at = header_size + record_size + counter_size;
    put_big16(packet, length_at, size);
    const auto c = counter_bytes(counter);
    std::copy(c.begin(), c.end(), packet.begin() + header_size + record_size);
    const std::span<const std::uint8_t> p = packet;
    const tag t = request_tag(k, address_at(p, destination_at), source, record_of(p), counter,
                              p.subspan(data_at, data_size));
    std::copy(t.begin(), t.end(), packet.begin() + data_at + data_size);
    return size;
}

std::size_t sign_reply(std::span<std::uint8_t> packet, std::size_t data_size, const key& k, const socket_address& source,
                       std::uint64_t counter) {
    const std::size_t size = smallest_signed_request + data_size;
    const std::size_t data_at = header_size + record_size;
    put_big16(packet, length_at, size);
    const auto c = counter_bytes(counter);
    std::copy(c.begin(), c.end(), packet.begin() + data_at + data_size);
    const std::span<const std::uint8_t> p = packet;
    const tag t = reply_tag(k, address_at(p, destination_at), source, record_of(p), p.subspan(data_at, data_size),
                            counter);
    std::copy(t.begin(), t.end(), packet.begin() + data_at + data_size + counter_size);
    return size;
}

bool reply_valid(std::span<const std::uint8_t> packet, std::size_t data_size, const key& k, std::uint64_t counter) {
    const std::size_t size = smallest_signed_request + data_size;
    if (packet.size() != size) return false;
    const std::size_t counter_at = header_size + record_size + data_size;
    if (read_counter(packet.subspan(counter_at).first<counter_size>()) != counter) return false;
    const tag expected = reply_tag(k, address_at(packet, destination_at), address_at(packet, source_at),
                                   record_of(packet), packet.subspan(header_size + record_size, data_size), counter);
    return auth::same_tag(expected, packet.subspan(counter_at + counter_size).first<auth::tag_size>());
}

}  // namespace station
