// Requests that came over their station's answer budget, held until the budget allows instead
// of dropped: a console that waits for each answer (one request at a time) gets every answer,
// only later, and never waits out its time-out for one. A station that asks again while a
// request of its is held is not waiting for answers (a flood, forged or not): its further
// requests are dropped, so the budget still bounds what goes back to any address.
// One held request a station, in a fixed table: memory is bounded whatever number of stations asks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "agent/request.hpp"
#include "pc/host.hpp"

namespace agent {

class held_requests {
public:
    static constexpr std::size_t table_size = 256;

    // Whether the station `key` (station_key) has a request held.
    bool holds(std::uint64_t key) const;
    // Holds `request` of station `key` until `due`; false (nothing held) when that station has
    // one held already, the table is full or the request is longer than any request.
    bool hold(std::uint64_t key, std::span<const std::uint8_t> request, pc::duration due);
    // Hands each request due at `now` to `answer`, oldest due first, and forgets it.
    void take_due(pc::duration now, const std::function<void(std::span<const std::uint8_t>)>& answer);
    // When the next held request is due; nothing when none is held.
    std::optional<pc::duration> next_due() const;

private:
    struct held {
        std::uint64_t key = 0;  // 0: a free slot
        pc::duration due{};
        std::array<std::uint8_t, station::largest_plain_request> bytes{};
        std::size_t size = 0;
    };
    std::array<held, table_size> table_{};
    std::size_t count_ = 0;
};

}  // namespace agent
