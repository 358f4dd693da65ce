// What a shared key leaves behind in a station's memory, for the tests that read that memory
// from the network as anyone may: the key itself, its two HMAC-SHA256 pads and the hash states
// after them (what an agent keeps to sign with, in either byte order), and a search of a memory
// image for any 8 bytes in a row of them.  Also the forger's side: a tag made from the two
// states alone, which is all that reading them out of memory would give.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

using key_bytes = std::array<std::uint8_t, 32>;
using sha256_words = std::array<std::uint32_t, 8>;
using tag_bytes = std::array<std::uint8_t, 32>;

// The SHA-256 states after the key's inner (36h) and outer (5Ch) padded blocks.
struct hmac_states {
    sha256_words inner{};
    sha256_words outer{};
};
hmac_states hmac_states_of(const key_bytes& key);

// Eight words from 32 bytes of memory as a 16-bit program stores them (each little-endian).
sha256_words words_from_memory(std::span<const std::uint8_t, 32> bytes);

// HMAC-SHA256 of `message`, computed from the states alone.
tag_bytes tag_from_states(const hmac_states& states, std::span<const std::uint8_t> message);

// A byte string that must never be readable, with its name for a failure message.
struct secret {
    std::string name;
    std::vector<std::uint8_t> bytes;
};
// The key, the key with each pad applied, and both states with their words little-endian and
// big-endian.
std::vector<secret> traces_of(const key_bytes& key);

struct trace_found {
    std::string secret;
    std::size_t at = 0;  // offset in the memory image
};
// Every place where 8 bytes in a row of one of the secrets (from any offset in it) lie in
// `memory`; empty when there is none.
std::vector<trace_found> find_traces(std::span<const std::uint8_t> memory, const std::vector<secret>& secrets);

// For a failure message: each secret found, where first and in how many places.
std::string describe(const std::vector<trace_found>& found);

}  // namespace test_support
