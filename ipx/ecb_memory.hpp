// Access to event control blocks and their fragments in emulated PC memory, by far pointer.
// Field addresses wrap inside the ECB's segment as real-mode offsets do; fragment contents
// wrap at 1 MiB.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ipx/driver.hpp"
#include "pc/memory.hpp"

namespace ipx::ecb_memory {

std::uint8_t byte_at(pc::far_ptr ecb, std::uint16_t field);
void set_byte(pc::far_ptr ecb, std::uint16_t field, std::uint8_t value);
std::uint16_t word_at(pc::far_ptr ecb, std::uint16_t field);  // little-endian
pc::far_ptr far_at(pc::far_ptr ecb, std::uint16_t field);
node_address node_at(pc::far_ptr ecb, std::uint16_t field);
void set_node(pc::far_ptr ecb, std::uint16_t field, const node_address& node);

// The in-use flag: a release store, so that whoever sees it change also sees the fragments.
void set_inuse(pc::far_ptr ecb, std::uint8_t value);
std::uint8_t inuse(pc::far_ptr ecb);  // acquire load

// The ECB's fragment descriptors.
std::vector<fragment> fragments_of(pc::far_ptr ecb);
// The fragments' contents in order, stopping once more than `limit` bytes are gathered.
std::vector<std::uint8_t> gather(const std::vector<fragment>& frags, std::size_t limit);
// Writes `bytes` across the fragments in order; false when they did not all fit.
bool scatter(const std::vector<fragment>& frags, std::span<const std::uint8_t> bytes);

}  // namespace ipx::ecb_memory
