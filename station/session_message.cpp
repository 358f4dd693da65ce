// Building and taking apart the five session messages.
#include "station/session_message.hpp"

#include <algorithm>

#include "noise/primitives.hpp"

namespace station::session {
namespace {

void put32(byte_string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put64(byte_string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

byte_string start(kind k) { return {static_cast<std::uint8_t>(k), marker, 0, 0}; }

std::size_t handshake_at(kind k) { return k == kind::response ? 12 : 8; }

cookie cookie_mac(bytes initiation_data, const cookie& c) {
    const noise::digest mac = noise::hmac_sha256(c, {initiation_data.first(40)});
    cookie out;
    std::copy_n(mac.begin(), out.size(), out.begin());
    return out;
}

}  // namespace

std::optional<kind> kind_of(bytes data) {
    if (data.size() < 4 || data[1] != marker || data[2] != 0 || data[3] != 0) return std::nullopt;
    switch (static_cast<kind>(data[0])) {
        case kind::initiation: return data.size() == initiation_size ? std::optional(kind::initiation) : std::nullopt;
        case kind::response: return data.size() == response_size ? std::optional(kind::response) : std::nullopt;
        case kind::completion: return data.size() == completion_size ? std::optional(kind::completion) : std::nullopt;
        case kind::cookie_reply:
            return data.size() == cookie_reply_size ? std::optional(kind::cookie_reply) : std::nullopt;
        case kind::transport: return data.size() >= smallest_transport ? std::optional(kind::transport) : std::nullopt;
    }
    return std::nullopt;
}

std::uint32_t index_at(bytes data, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | data[at + i];
    return v;
}

byte_string initiation(std::uint32_t sender, bytes handshake_message, const cookie* held) {
    byte_string out = start(kind::initiation);
    put32(out, sender);
    out.insert(out.end(), handshake_message.begin(), handshake_message.end());
    const cookie mac = held ? cookie_mac(out, *held) : cookie{};
    out.insert(out.end(), mac.begin(), mac.end());
    return out;
}

byte_string response(std::uint32_t sender, std::uint32_t receiver, bytes handshake_message) {
    byte_string out = start(kind::response);
    put32(out, sender);
    put32(out, receiver);
    out.insert(out.end(), handshake_message.begin(), handshake_message.end());
    return out;
}

byte_string completion(std::uint32_t receiver, bytes handshake_message) {
    byte_string out = start(kind::completion);
    put32(out, receiver);
    out.insert(out.end(), handshake_message.begin(), handshake_message.end());
    return out;
}

byte_string cookie_reply(std::uint32_t receiver, const cookie& c) {
    byte_string out = start(kind::cookie_reply);
    put32(out, receiver);
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

bytes handshake_part(bytes data) {
    const kind k = static_cast<kind>(data[0]);
    const std::size_t at = handshake_at(k);
    const std::size_t size = k == kind::initiation ? 32 : k == kind::response ? 96 : 64;
    return data.subspan(at, size);
}

cookie make_cookie(const noise::key& secret, const address& from) {
    const noise::digest mac = noise::hmac_sha256(secret, {from});
    cookie out;
    std::copy_n(mac.begin(), out.size(), out.begin());
    return out;
}

bool cookie_mac_valid(bytes initiation_data, const cookie& c) {
    const cookie expected = cookie_mac(initiation_data, c);
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < cookie_size; ++i) difference |= expected[i] ^ initiation_data[40 + i];
    return difference == 0;
}

byte_string seal(noise::cipher_state& send, std::uint32_t receiver, std::uint64_t counter, bytes plaintext) {
    byte_string out = start(kind::transport);
    put32(out, receiver);
    put64(out, counter);
    out.resize(transport_header_size + plaintext.size() + noise::tag_size);
    send.set_nonce(counter);
    const bytes header(out.data(), transport_header_size);
    if (!send.encrypt_with_ad(header, plaintext, std::span(out).subspan(transport_header_size))) return {};
    return out;
}

std::uint64_t counter_of(bytes transport) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | transport[8 + i];
    return v;
}

std::optional<opened> open(noise::cipher_state& receive, bytes transport) {
    if (transport.size() < smallest_transport) return std::nullopt;
    opened result{counter_of(transport), byte_string(transport.size() - smallest_transport)};
    receive.set_nonce(result.counter);
    if (!receive.decrypt_with_ad(transport.first(transport_header_size), transport.subspan(transport_header_size),
                                 result.plaintext))
        return std::nullopt;
    return result;
}

}  // namespace station::session
