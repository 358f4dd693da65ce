// How a station's state reads on screen, the same in the tiles, the list and the full view:
// "answering", "silent 12 s", "no route", its mode as "03h" and its round trip.
#pragma once

#include <string>

#include "watch/stations/poller.hpp"

namespace watch {

// "answering" (", locked" when the station says so in a session), "asking", "silent 12 s"
// (since when it stopped answering), "no route".
std::string state_words(const station_status& s, clock::time_point now);
// "03h", or "-" before the first answer.
std::string mode_text(const station_status& s);
// "<1 ms", "12 ms", or "-" (no answer yet, or not answering now).
std::string round_trip_text(const station_status& s);
// "4 s ago", "never".
std::string last_answer_text(const station_status& s, clock::time_point now);
// Whole seconds from `then` to `now`.
long seconds_between(clock::time_point then, clock::time_point now);
// The PC colour the state is shown in.
std::uint8_t state_colour(const station_status& s);

}  // namespace watch
