// The PC timer: 1193182 / 65536 ticks a second (about 18.2), and the pause of DOS `delay`.
#pragma once

#include <cstdint>

#include "pc/host.hpp"

namespace pc {

inline constexpr double ticks_per_second = 1193182.0 / 65536.0;

// Ticks since the PC started (the BIOS tick count at 0040:006C).
std::uint32_t ticks();
// Host time at which tick `n` begins.
duration tick_time(std::uint32_t n);
// Pauses for `ms` milliseconds; the host stays live (display, keys, network) meanwhile.
void delay(unsigned ms);

// The first tick from now on whose low 16 bits are `marker` (the IPX interval marker's value).
std::uint32_t tick_of_marker(std::uint16_t marker);

// A polling loop's promise: until tick `until`, it reads the clock only to see whether `until`
// has come (keys and the network it still watches). Waits on the clock then sleep until that
// tick instead of a tick at a time. In force while the object lives; one at a time.
class clock_horizon {
public:
    explicit clock_horizon(std::uint32_t until);
    ~clock_horizon();
    clock_horizon(const clock_horizon&) = delete;
    clock_horizon& operator=(const clock_horizon&) = delete;

private:
    bool had_ = false;
    std::uint32_t previous_ = 0;
};

// Host time of the next change of the clock that a polling program acts on: the next tick, or
// the horizon's tick when one is in force and still ahead.
duration next_clock_change();

}  // namespace pc
