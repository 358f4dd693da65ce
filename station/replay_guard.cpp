// Per-source counters.
#include "station/replay_guard.hpp"

namespace station {

bool replay_guard::accept(const socket_address& source, std::uint64_t counter) {
    const auto [at, inserted] = last_.try_emplace(source, counter);
    if (inserted) return true;
    if (counter <= at->second) return false;
    at->second = counter;
    return true;
}

}  // namespace station
