// Log lines about other stations (refused requests, ignored reboots), at most one a second for
// each station and kind, so that a flood of packets does not flood the log too. Stations share
// a fixed table: its memory stays bounded whatever number of them sends.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ipx/driver.hpp"
#include "pc/host.hpp"

namespace agent {

class station_log {
public:
    // Writes "kestro-agent: <line>" unless this station had a line of this kind in the last
    // second; the lines held back are counted in the next one.
    void record(int kind, const ipx::network_number& network, const ipx::node_address& node,
                const std::string& line, pc::duration now);

private:
    struct entry {
        std::uint64_t key = 0;  // 0: unused
        pc::duration last{};
        unsigned long held_back = 0;
    };
    static constexpr std::size_t table_size = 256;
    std::array<entry, table_size> table_{};
};

}  // namespace agent
