// Station state in words.
#include "watch/stations/station_words.hpp"

#include <cmath>
#include <cstdio>

namespace watch {

long seconds_between(clock::time_point then, clock::time_point now) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
}

std::string state_words(const station_status& s, clock::time_point now) {
    switch (s.state) {
        case health::waiting: return "asking";
        case health::answering: return s.shows.locked ? "answering, locked" : "answering";
        case health::no_route: return "no route";
        case health::silent: {
            const clock::time_point since = s.last_answer != clock::time_point{} ? s.last_answer : s.silent_since;
            return "silent " + std::to_string(seconds_between(since, now)) + " s";
        }
    }
    return "";
}

std::string mode_text(const station_status& s) {
    if (!s.mode) return "-";
    char b[8];
    std::snprintf(b, sizeof b, "%02Xh", *s.mode);
    return b;
}

std::string round_trip_text(const station_status& s) {
    if (s.state != health::answering) return "-";
    if (s.round_trip_ms < 1.0) return "<1 ms";
    return std::to_string(static_cast<long>(std::lround(s.round_trip_ms))) + " ms";
}

std::string last_answer_text(const station_status& s, clock::time_point now) {
    if (s.last_answer == clock::time_point{}) return "never";
    return std::to_string(seconds_between(s.last_answer, now)) + " s ago";
}

std::uint8_t state_colour(const station_status& s) {
    switch (s.state) {
        case health::answering: return 10;  // light green
        case health::silent: return 12;     // light red
        case health::no_route: return 8;    // dark grey
        case health::waiting: return 14;    // yellow
    }
    return 7;
}

}  // namespace watch
