// How long a program's empty look at the keyboard may sleep. The program polls as a DOS program
// does; between two looks it may read the clock, call a driver or wait. From what it did since
// its last look the wait is chosen so that the program misses nothing it could see:
//  - it did nothing but look again: nothing it can see changes until something happens (a key,
//    a watched descriptor, a timer, a signal), so the look sleeps until then;
//  - it read the clock and nothing else: nothing changes before the clock's next step that
//    matters (the next tick, or the end of a clock_horizon in force);
//  - it waited (a pause, a driver's wait): it paces itself, and the look does not sleep;
//  - it called something else: a short slice, as a poll has always cost.
#pragma once

#include "pc/host.hpp"

namespace pc::pacing {

void clock_read();   // the tick count was read
void call_made();    // a driver or an interrupt routine was called
void waited();       // time was let pass (a pause, a driver's wait)

// Called by an empty look at the keyboard: how long it may sleep; starts the next interval.
duration empty_look();
// A look that found something: the next look does not sleep before the program has seen it.
void full_look();

void reset();  // tests

}  // namespace pc::pacing
