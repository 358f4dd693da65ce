// The built-in demonstration screen: a workstation whose display changes every second (a clock,
// a counter, colours, a moving ball and the cursor), in text modes 0-3 and 7, as a generated
// picture in graphics modes 10h-12h, and as nothing at all in any other mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace agent {

struct demo_moment {
    unsigned counter = 0;  // seconds since the demo started
    int hour = 0, minute = 0, second = 0;
};

// Draws the demo for `moment` into the display of the current mode; `station` is the address
// line it shows.
void draw_demo(const demo_moment& moment, std::string_view station);

// Sets `mode`, draws the first frame and redraws once a second from the host's timers.
void start_demo(std::uint8_t mode, std::string station);
// Stops the redraws (tests).
void reset_demo();

}  // namespace agent
