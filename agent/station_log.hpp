// Log lines about other stations (refused requests, ignored reboots), at most one a second for
// each station and kind, and a fixed number a second in all, so that a flood of packets does
// not flood the log too, from however many sources. Stations share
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
    // Lines a second for the whole agent, whatever the number of stations: past them, lines
    // are left out and counted, and the next line written says how many.
    static constexpr unsigned lines_per_second = 20;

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
    pc::duration second_{};
    unsigned lines_in_second_ = 0;
    unsigned long left_out_ = 0;
};

}  // namespace agent
