// Rate-limited lines about stations.
#include "agent/station_log.hpp"

#include <chrono>
#include <cstdio>
#include <functional>

namespace agent {

void station_log::record(int kind, const ipx::network_number& network, const ipx::node_address& node,
                         const std::string& line, pc::duration now) {
    // Network and node fill 80 bits, more than the key holds: the kind goes in last, so that
    // it is not shifted out and each kind keeps its own line.
    std::uint64_t key = 0;
    for (std::uint8_t b : network) key = key << 8 | b;
    for (std::uint8_t b : node) key = key << 8 | b;
    key = key * 131 + static_cast<std::uint64_t>(kind);
    key = key * 0x9E3779B97F4A7C15ull | 1;  // never 0, the mark of an unused entry
    entry& e = table_[std::hash<std::uint64_t>{}(key) % table_size];
    if (e.key == key && now - e.last < std::chrono::seconds(1)) {
        ++e.held_back;
        return;
    }
    if (now - second_ >= std::chrono::seconds(1)) {
        second_ = now;
        lines_in_second_ = 0;
    }
    if (lines_in_second_ >= lines_per_second) {
        ++left_out_;
        return;
    }
    ++lines_in_second_;
    std::fprintf(stderr, "kestro-agent: %s", line.c_str());
    if (e.key == key && e.held_back) std::fprintf(stderr, " (and %lu more since the last line)", e.held_back);
    if (left_out_) std::fprintf(stderr, " [%lu lines about other packets left out before this one]", left_out_);
    std::fprintf(stderr, "\n");
    left_out_ = 0;
    e = {key, now, 0};
}

}  // namespace agent
