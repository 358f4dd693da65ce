// Counters from the wall clock, never repeating within a process.
#include "station/counter.hpp"

#include <algorithm>
#include <chrono>

namespace station {

std::uint64_t counter_source::next() {
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    last_ = std::max(last_ + 1, static_cast<std::uint64_t>(now.count()));
    return last_;
}

}  // namespace station
