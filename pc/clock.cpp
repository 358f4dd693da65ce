// The PC timer, counted from the host's clock.
#include "pc/clock.hpp"

#include <cmath>

#include "pc/memory.hpp"

namespace pc {

std::uint32_t ticks() {
    const double seconds = std::chrono::duration<double>(current_host().now()).count();
    const auto n = static_cast<std::uint32_t>(std::floor(seconds * ticks_per_second));
    // Kept in the BIOS data area as well, where DOS programs read it.
    pokew(bios_data_segment, bda_tick_count, static_cast<std::uint16_t>(n));
    pokew(bios_data_segment, bda_tick_count + 2, static_cast<std::uint16_t>(n >> 16));
    return n;
}

duration tick_time(std::uint32_t n) {
    return std::chrono::duration_cast<duration>(std::chrono::duration<double>(n / ticks_per_second)) +
           duration{1};
}

void delay(unsigned ms) {
    host& h = current_host();
    const duration end = h.now() + std::chrono::milliseconds(ms);
    for (duration now = h.now(); now < end; now = h.now()) h.idle(end - now);
}

}  // namespace pc
