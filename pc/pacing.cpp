// What the program did between two looks at the keyboard, and the sleep it allows.
#include "pc/pacing.hpp"

#include <algorithm>
#include <chrono>

#include "pc/clock.hpp"

namespace pc::pacing {
namespace {

// What a look sleeps when the program did something this module cannot follow.
constexpr duration unknown_work_slice = std::chrono::milliseconds(4);

bool read_clock = false, called = false, paused = false;
bool last_look_empty = false;

}  // namespace

void clock_read() { read_clock = true; }
void call_made() { called = true; }
void waited() { paused = true; }

duration empty_look() {
    duration sleep = duration::zero();
    if (!last_look_empty || paused) {
        // The first empty look after a key, or after a wait: the program goes on at once.
    } else if (called) {
        sleep = unknown_work_slice;
    } else if (read_clock) {
        sleep = std::max(next_clock_change() - current_host().now(), duration::zero());
    } else {
        sleep = forever;
    }
    read_clock = called = paused = false;
    last_look_empty = true;
    return sleep;
}

void full_look() {
    read_clock = called = paused = false;
    last_look_empty = false;
}

void reset() {
    read_clock = called = paused = false;
    last_look_empty = false;
}

}  // namespace pc::pacing
