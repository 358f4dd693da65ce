// The 1 MiB address space as one array of bytes.
#include "pc/memory.hpp"

#include <algorithm>
#include <cstring>

namespace pc {
namespace {
alignas(16) std::array<std::uint8_t, memory_size> address_space{};
}

std::span<std::uint8_t, memory_size> memory() { return address_space; }

std::uint8_t peek(std::uint16_t segment, std::uint16_t offset) {
    return address_space[linear(segment, offset)];
}

void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    address_space[linear(segment, offset)] = value;
}

std::uint16_t peekw(std::uint16_t segment, std::uint16_t offset) {
    return static_cast<std::uint16_t>(peek(segment, offset) |
                                      (peek(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
}

void pokew(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    poke(segment, offset, static_cast<std::uint8_t>(value));
    poke(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

void read_block(std::uint32_t linear_address, std::span<std::uint8_t> out) {
    std::uint32_t at = linear_address % memory_size;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t run = std::min<std::size_t>(out.size() - done, memory_size - at);
        std::memcpy(out.data() + done, address_space.data() + at, run);
        done += run;
        at = 0;
    }
}

void write_block(std::uint32_t linear_address, std::span<const std::uint8_t> in) {
    std::uint32_t at = linear_address % memory_size;
    std::size_t done = 0;
    while (done < in.size()) {
        const std::size_t run = std::min<std::size_t>(in.size() - done, memory_size - at);
        std::memcpy(address_space.data() + at, in.data() + done, run);
        done += run;
        at = 0;
    }
}

std::uint8_t* host_pointer(std::uint32_t linear_address, std::size_t bytes) {
    if (linear_address >= memory_size || bytes > memory_size - linear_address) return nullptr;
    return address_space.data() + linear_address;
}

bool lies_in_memory(const void* object, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(object);
    const auto* begin = address_space.data();
    return p >= begin && p <= begin + memory_size && bytes <= static_cast<std::size_t>(begin + memory_size - p);
}

far_ptr far_address_of(const void* object) {
    if (!lies_in_memory(object, 0)) return {};
    const auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(object) - address_space.data());
    // Normalised form: the segment takes all but the low four bits.
    return far_ptr{static_cast<std::uint16_t>(at & 0xF), static_cast<std::uint16_t>(at >> 4)};
}

void reset_memory() { address_space.fill(0); }

}  // namespace pc
