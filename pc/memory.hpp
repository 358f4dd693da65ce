// The emulated PC's 1 MiB real-mode address space: display memory, the BIOS data area and the
// place where programs keep records that a driver reaches through far pointers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pc {

inline constexpr std::uint32_t memory_size = 0x100000;  // 1 MiB, addresses wrap at its end

inline constexpr std::uint16_t graphics_segment = 0xA000;
inline constexpr std::uint16_t mono_text_segment = 0xB000;
inline constexpr std::uint16_t colour_text_segment = 0xB800;

// BIOS data area (segment 0040h).
inline constexpr std::uint16_t bios_data_segment = 0x0040;
inline constexpr std::uint16_t bda_video_mode = 0x49;  // current video mode
inline constexpr std::uint16_t bda_columns = 0x4A;     // screen columns, 16-bit
inline constexpr std::uint16_t bda_cursor = 0x50;      // page 0 cursor: column, row (0-based)
inline constexpr std::uint16_t bda_tick_count = 0x6C;  // timer ticks since start, 32-bit

// Conventional memory handed to programs for records shared with drivers (far-pointer targets).
inline constexpr std::uint16_t program_data_segment = 0x1000;

// A real-mode far pointer, stored as offset word then segment word.
struct far_ptr {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;
    friend constexpr bool operator==(far_ptr, far_ptr) = default;
};

constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
    return ((std::uint32_t{segment} << 4) + offset) % memory_size;
}
constexpr std::uint32_t linear(far_ptr p) { return linear(p.segment, p.offset); }

// The whole address space as bytes.
std::span<std::uint8_t, memory_size> memory();

std::uint8_t peek(std::uint16_t segment, std::uint16_t offset);
void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
std::uint16_t peekw(std::uint16_t segment, std::uint16_t offset);  // little-endian
void pokew(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

// Copies that wrap at 1 MiB, as real-mode addressing does.
void read_block(std::uint32_t linear_address, std::span<std::uint8_t> out);
void write_block(std::uint32_t linear_address, std::span<const std::uint8_t> in);

// A pointer into emulated memory; `bytes` must not run past 1 MiB.
std::uint8_t* host_pointer(std::uint32_t linear_address, std::size_t bytes);

// Far address of an object that lies inside emulated memory (placed with `place`).
far_ptr far_address_of(const void* object);
bool lies_in_memory(const void* object, std::size_t bytes);

// Places a record of type T in emulated memory at the given address, zero-filled, and returns it.
// T must be trivially copyable: its bytes are what drivers and peers see.
template <class T>
T& place(std::uint16_t segment, std::uint16_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::uint8_t* where = host_pointer(linear(segment, offset), sizeof(T));
    return *std::construct_at(reinterpret_cast<T*>(where));
}

// Zeroes the whole address space (tests; a fresh PC).
void reset_memory();

}  // namespace pc
