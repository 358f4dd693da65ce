// Reads and writes ECB fields and fragment contents in emulated PC memory.
#include "ipx/ecb_memory.hpp"

#include <algorithm>
#include <atomic>

namespace ipx::ecb_memory {
namespace {

std::uint32_t field_address(pc::far_ptr ecb, std::uint16_t field) {
    return pc::linear(ecb.segment, static_cast<std::uint16_t>(ecb.offset + field));
}

}  // namespace

std::uint8_t byte_at(pc::far_ptr ecb, std::uint16_t field) {
    return pc::memory()[field_address(ecb, field)];
}

void set_byte(pc::far_ptr ecb, std::uint16_t field, std::uint8_t value) {
    pc::memory()[field_address(ecb, field)] = value;
}

std::uint16_t word_at(pc::far_ptr ecb, std::uint16_t field) {
    return static_cast<std::uint16_t>(byte_at(ecb, field) |
                                      byte_at(ecb, static_cast<std::uint16_t>(field + 1)) << 8);
}

pc::far_ptr far_at(pc::far_ptr ecb, std::uint16_t field) {
    return {word_at(ecb, field), word_at(ecb, static_cast<std::uint16_t>(field + 2))};
}

node_address node_at(pc::far_ptr ecb, std::uint16_t field) {
    node_address n;
    for (std::uint16_t i = 0; i < n.size(); ++i) n[i] = byte_at(ecb, static_cast<std::uint16_t>(field + i));
    return n;
}

void set_node(pc::far_ptr ecb, std::uint16_t field, const node_address& node) {
    for (std::uint16_t i = 0; i < node.size(); ++i) set_byte(ecb, static_cast<std::uint16_t>(field + i), node[i]);
}

void set_inuse(pc::far_ptr ecb, std::uint8_t value) {
    std::atomic_ref<std::uint8_t>(pc::memory()[field_address(ecb, ecb_offset::inuse)])
        .store(value, std::memory_order_release);
}

std::uint8_t inuse(pc::far_ptr ecb) {
    return std::atomic_ref<std::uint8_t>(pc::memory()[field_address(ecb, ecb_offset::inuse)])
        .load(std::memory_order_acquire);
}

std::vector<fragment> fragments_of(pc::far_ptr ecb) {
    const std::uint16_t count = word_at(ecb, ecb_offset::fragment_count);
    std::vector<fragment> frags;
    frags.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto at = static_cast<std::uint16_t>(ecb_offset::fragments + i * ecb_offset::fragment_size);
        frags.push_back({far_at(ecb, at), word_at(ecb, static_cast<std::uint16_t>(at + 4))});
    }
    return frags;
}

std::vector<std::uint8_t> gather(const std::vector<fragment>& frags, std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    for (const fragment& f : frags) {
        if (bytes.size() > limit) break;
        const std::size_t at = bytes.size();
        bytes.resize(at + f.size);
        pc::read_block(pc::linear(f.address), std::span(bytes).subspan(at));
    }
    return bytes;
}

bool scatter(const std::vector<fragment>& frags, std::span<const std::uint8_t> bytes) {
    for (const fragment& f : frags) {
        if (bytes.empty()) break;
        const std::size_t n = std::min<std::size_t>(f.size, bytes.size());
        pc::write_block(pc::linear(f.address), bytes.first(n));
        bytes = bytes.subspan(n);
    }
    return bytes.empty();
}

}  // namespace ipx::ecb_memory
