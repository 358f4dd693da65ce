// Building signed requests to KAGENT and checking its signed answers with the Linux side's
// signing code (auth/), and reading the BIOS keyboard buffer.
#include "dosagent/tests/signed_request.hpp"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "station/signed_form.hpp"

namespace dosagent {

namespace {

std::uint8_t scan_code(char c) {
    static constexpr std::string_view letters = "QWERTYUIOP", middle = "ASDFGHJKL", bottom = "ZXCVBNM";
    if (const auto at = letters.find(c); at != std::string_view::npos) return static_cast<std::uint8_t>(0x10 + at);
    if (const auto at = middle.find(c); at != std::string_view::npos) return static_cast<std::uint8_t>(0x1E + at);
    if (const auto at = bottom.find(c); at != std::string_view::npos) return static_cast<std::uint8_t>(0x2C + at);
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + (c - '1'));
    switch (c) {
        case '0':
            return 0x0B;
        case '-':
            return 0x0C;
        case ' ':
            return 0x39;
        case '.':
        case '>':
            return 0x34;
        case ':':
            return 0x27;
        case '\\':
            return 0x2B;
        case '/':
            return 0x35;
        case '\r':
            return 0x1C;
    }
    throw std::invalid_argument("no scan code for this character in the tests' table");
}

}  // namespace

Key random_key() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    Key key{};
    randombytes_buf(key.data(), key.size());
    return key;
}

Signed keys_from(std::uint16_t first, std::string_view text) {
    Signed request;
    request.command = key_request;
    request.offset = first;
    request.quantity = static_cast<std::uint16_t>(text.size());
    for (const char c : text) {
        request.data.push_back(scan_code(c));
        request.data.push_back(static_cast<std::uint8_t>(c));
    }
    return request;
}

Signed signed_block_read(std::uint16_t segment, std::uint16_t offset) {
    Signed request;
    request.command = block_read;
    request.segment = segment;
    request.offset = offset;
    request.quantity = block_size;
    return request;
}

std::optional<std::uint64_t> signed_counter(const Key& key, const Bytes& reply) {
    constexpr std::size_t overhead = header_size + record_size + counter_size + tag_size;
    if (reply.size() < overhead) return std::nullopt;
    const std::span<const std::uint8_t, counter_size> echoed(reply.data() + reply.size() - tag_size - counter_size,
                                                             counter_size);
    const std::uint64_t counter = station::read_counter(echoed);
    if (!station::reply_valid(reply, reply.size() - overhead, key, counter)) return std::nullopt;
    return counter;
}

Bytes SignedLink::packet(Signed& request) {
    if (request.counter == 0) request.counter = next_counter_++;
    Request plain;
    plain.command = request.command;
    plain.tag = 'S';
    plain.offset = request.offset;
    plain.segment = request.segment;
    plain.quantity = request.quantity;
    plain.destination = request.destination;
    const std::size_t size = header_size + record_size + counter_size + request.data.size() + tag_size;
    plain.length_field = static_cast<std::uint16_t>(size);
    Bytes bytes = link_.packet(plain);
    bytes.resize(size);
    std::copy(request.data.begin(), request.data.end(), bytes.begin() + header_size + record_size + counter_size);
    station::socket_address source{};  // network 0, this station's node, the console socket
    std::copy(link_.node().begin(), link_.node().end(), source.begin() + 4);
    source[10] = console_socket >> 8;
    source[11] = console_socket & 0xFF;
    bytes.resize(station::sign_request(bytes, request.data.size(), request.key.value_or(key_), source, request.counter));
    if (request.forged_source)
        std::copy(request.forged_source->begin(), request.forged_source->end(), bytes.begin() + 22);
    return bytes;
}

std::optional<Reply> SignedLink::answer_to(std::uint64_t counter, Clock::time_point deadline) const {
    while (auto reply = link_.next_reply(deadline)) {
        if (signed_counter(key_, reply->bytes) == counter) return reply;
    }
    return std::nullopt;
}

std::optional<Reply> SignedLink::ask(Signed request, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    send_bytes(packet(request));
    return answer_to(request.counter, deadline);
}

std::string queued_keys(const Bytes& bios) {
    const auto word = [&](std::size_t at) { return static_cast<std::size_t>(bios[at] | bios[at + 1] << 8); };
    std::size_t head = word(0x1A);
    const std::size_t tail = word(0x1C), start = word(0x80), end = word(0x82);
    std::string keys;
    for (int guard = 0; head != tail && guard < 64; ++guard) {
        keys += static_cast<char>(bios[head]);
        head += 2;
        if (head >= end) head = start;
    }
    return keys;
}

}  // namespace dosagent
