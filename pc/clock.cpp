// The PC timer, counted from the host's clock.
#include "pc/clock.hpp"

#include <cmath>
#include <optional>

#include "pc/memory.hpp"
#include "pc/pacing.hpp"

namespace pc {
namespace {

std::optional<std::uint32_t> horizon;

std::uint32_t ticks_now() {
    const double seconds = std::chrono::duration<double>(current_host().now()).count();
    return static_cast<std::uint32_t>(std::floor(seconds * ticks_per_second));
}

}  // namespace

std::uint32_t ticks() {
    pacing::clock_read();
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
    pacing::waited();
}

std::uint32_t tick_of_marker(std::uint16_t marker) {
    const std::uint32_t now = ticks_now();
    return now + static_cast<std::uint16_t>(marker - static_cast<std::uint16_t>(now));
}

clock_horizon::clock_horizon(std::uint32_t until) : had_(horizon.has_value()), previous_(horizon.value_or(0)) {
    horizon = until;
}

clock_horizon::~clock_horizon() {
    if (had_) horizon = previous_;
    else horizon.reset();
}

duration next_clock_change() {
    const std::uint32_t now = ticks_now();
    // Tick arithmetic wraps after 7.5 years; the horizon counts only while it is ahead.
    const bool ahead = horizon && static_cast<std::int32_t>(*horizon - now) > 0;
    return tick_time(ahead ? *horizon : now + 1);
}

}  // namespace pc
