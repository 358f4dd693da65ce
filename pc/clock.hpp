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

}  // namespace pc
