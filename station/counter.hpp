// The counter a sender puts in its signed requests. It starts from the clock (microseconds since
// 1970) and then only grows, so a sender that restarts is still above every counter it used
// before and the agents that remember it take its requests at once.
#pragma once

#include <cstdint>

namespace station {

class counter_source {
public:
    // The next counter: above the last one given, and at least the clock's reading.
    std::uint64_t next();

private:
    std::uint64_t last_ = 0;
};

}  // namespace station
