// Building requests to KAGENT and matching its answers.
#include "dosagent/tests/agent_link.hpp"

#include <algorithm>
#include <stdexcept>

namespace dosagent {

Request block_read_at(std::uint16_t segment, std::uint16_t offset) {
    Request request;
    request.command = block_read;
    request.segment = segment;
    request.offset = offset;
    request.quantity = block_size;
    return request;
}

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
        case '*':
            return 0x09;  // Shift+8
        case '\r':
            return 0x1C;
    }
    throw std::invalid_argument("no scan code for this character in the tests' table");
}


Bytes key_pairs(std::string_view text) {
    Bytes pairs;
    for (const char c : text) {
        pairs.push_back(scan_code(c));
        pairs.push_back(static_cast<std::uint8_t>(c));
    }
    return pairs;
}

std::uint16_t read_be(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

Node node_at(const Bytes& bytes, std::size_t at) {
    Node node{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), node.size(), node.begin());
    return node;
}

Bytes AgentLink::packet(const Request& request) const {
    Bytes bytes(std::max(request.size, header_size + record_size), 0);
    const auto length = request.length_field.value_or(static_cast<std::uint16_t>(request.size));
    const Node destination = request.destination.value_or(dos_node_);
    const Node source = request.source.value_or(client_.node());
    bytes[0] = bytes[1] = 0xFF;  // checksum
    bytes[2] = static_cast<std::uint8_t>(length >> 8);
    bytes[3] = static_cast<std::uint8_t>(length);
    bytes[5] = 4;  // packet type
    std::copy(destination.begin(), destination.end(), bytes.begin() + 10);
    bytes[16] = agent_socket >> 8;
    bytes[17] = agent_socket & 0xFF;
    std::copy(source.begin(), source.end(), bytes.begin() + 22);
    bytes[28] = console_socket >> 8;
    bytes[29] = console_socket & 0xFF;
    const auto low = [](std::uint16_t word) { return static_cast<std::uint8_t>(word); };
    const auto high = [](std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); };
    const std::uint8_t record[record_size] = {request.command,        request.tag,
                                              low(request.offset),    high(request.offset),
                                              low(request.segment),   high(request.segment),
                                              low(request.quantity),  high(request.quantity),
                                              low(request.last_word), high(request.last_word)};
    std::copy(std::begin(record), std::end(record), bytes.begin() + header_size);
    bytes.resize(request.size);
    return bytes;
}

std::optional<Reply> AgentLink::next_reply(Clock::time_point deadline) const {
    while (auto datagram = client_.receive(deadline)) {
        if (datagram->size() >= header_size + record_size && read_be(*datagram, 16) == console_socket)
            return Reply{std::move(*datagram)};
    }
    return std::nullopt;
}

std::optional<Reply> AgentLink::ask(const Request& request, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    send(request);
    while (auto reply = next_reply(deadline)) {
        if (reply->record(0) == request.command && reply->record_word(2) == request.offset &&
            reply->record_word(4) == request.segment && reply->record_word(6) == request.quantity)
            return reply;
    }
    return std::nullopt;
}

Request AgentLink::tagged_status() {
    Request request;
    request.offset = ++last_tag_;
    return request;
}

std::optional<Bytes> AgentLink::read_block(std::uint16_t segment, std::uint16_t offset) const {
    auto reply = ask(block_read_at(segment, offset));
    if (!reply || reply->data().size() != block_size) return std::nullopt;
    return reply->data();
}

std::optional<std::vector<std::string>> AgentLink::screen_lines() const {
    Bytes page;
    for (std::uint16_t offset = 0; offset < 4096; offset += block_size) {
        auto block = read_block(0xB800, offset);
        if (!block) return std::nullopt;
        page.insert(page.end(), block->begin(), block->end());
    }
    std::vector<std::string> lines(25);
    for (std::size_t cell = 0; cell < 80 * 25; ++cell) lines[cell / 80] += static_cast<char>(page[cell * 2]);
    return lines;
}

bool AgentLink::screen_shows(const std::string& text) const {
    const auto lines = screen_lines();
    return lines && std::any_of(lines->begin(), lines->end(), [&](const std::string& line) {
               return line.find(text) != std::string::npos;
           });
}

std::string AgentLink::screen_dump() const {
    std::string dump;
    if (const auto lines = screen_lines())
        for (const auto& line : *lines) dump += line + "\n";
    return dump;
}

}  // namespace dosagent
