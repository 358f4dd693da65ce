// Test helpers: ECBs and fragment buffers placed in emulated PC memory, and IPX packets built
// byte by byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "ipx/driver.hpp"
#include "ipx/packet.hpp"
#include "pc/memory.hpp"

namespace ipx_test {

// A bump allocator over one 64 KiB segment of emulated memory.
class arena {
public:
    explicit arena(std::uint16_t segment = 0x2000) : segment_(segment) {}
    std::span<std::uint8_t> bytes(std::size_t n, std::uint8_t fill = 0) {
        std::uint8_t* p = pc::host_pointer(pc::linear(segment_, next_), n);
        std::fill_n(p, n, fill);
        next_ = static_cast<std::uint16_t>(next_ + ((n + 15) & ~std::size_t{15}));
        return {p, n};
    }
    template <class T>
    T& make() {
        T& t = pc::place<T>(segment_, next_);
        next_ = static_cast<std::uint16_t>(next_ + ((sizeof(T) + 15) & ~std::size_t{15}));
        return t;
    }

private:
    std::uint16_t segment_;
    std::uint16_t next_ = 0;
};

// An ECB of up to three fragments, each its own buffer.
struct test_ecb {
    ipx::ecb<3>* record = nullptr;
    pc::far_ptr far;
    std::vector<std::span<std::uint8_t>> fragments;

    std::uint8_t inuse() const {
        return std::atomic_ref<std::uint8_t>(record->inuseflag).load(std::memory_order_acquire);
    }
    std::uint8_t completion() const { return record->completioncode; }
    std::vector<std::uint8_t> contents() const {
        std::vector<std::uint8_t> all;
        for (auto f : fragments) all.insert(all.end(), f.begin(), f.end());
        return all;
    }
};

inline test_ecb make_ecb(arena& a, std::uint16_t socket_held, std::initializer_list<std::uint16_t> sizes,
                         std::uint8_t fill = 0xEE) {
    test_ecb e;
    e.record = &a.make<ipx::ecb<3>>();
    e.far = pc::far_address_of(e.record);
    e.record->socketnumber = socket_held;
    e.record->fragmentcount = static_cast<std::uint16_t>(sizes.size());
    std::size_t i = 0;
    for (std::uint16_t size : sizes) {
        auto buffer = a.bytes(size, fill);
        e.fragments.push_back(buffer);
        e.record->fragments[i++] = {pc::far_address_of(buffer.data()), size};
    }
    return e;
}

// A whole packet: header (checksum FFFFh, true length) and data.
inline std::vector<std::uint8_t> make_packet(const ipx::node_address& to, std::uint16_t to_socket_wire,
                                             const ipx::node_address& from, std::uint16_t from_socket_wire,
                                             std::span<const std::uint8_t> data = {}, std::uint8_t type = 4) {
    namespace p = ipx::packet;
    std::vector<std::uint8_t> b(ipx::header_size + data.size(), 0);
    std::copy(data.begin(), data.end(), b.begin() + ipx::header_size);
    p::put16(b, p::checksum, 0xFFFF);
    p::put16(b, p::length, static_cast<std::uint16_t>(b.size()));
    b[p::packet_type] = type;
    p::put_node(b, p::destination_node, to);
    p::put16(b, p::destination_socket, to_socket_wire);
    p::put_node(b, p::source_node, from);
    p::put16(b, p::source_socket, from_socket_wire);
    return b;
}

// Fills a send ECB's header fragment with a destination.
inline void address_header(test_ecb& e, const ipx::node_address& to, std::uint16_t to_socket_wire,
                           std::uint8_t type = 4) {
    namespace p = ipx::packet;
    auto h = e.fragments.at(0);
    h[p::packet_type] = type;
    std::fill_n(h.begin() + p::destination_network, 4, 0);
    p::put_node(h, p::destination_node, to);
    p::put16(h, p::destination_socket, to_socket_wire);
    e.record->immediateaddress = to;
}

}  // namespace ipx_test
