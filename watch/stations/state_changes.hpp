// Changes of the stations' states as they happen: a station that starts or stops answering,
// or loses its route. Both overviews take them from here: the terminal rings its bell for a
// station that goes silent, and the log file gets a line for each, with its time.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"

namespace watch {

struct state_change {
    std::size_t station = 0;
    health from = health::waiting, to = health::waiting;
};

class state_watch {
public:
    explicit state_watch(std::size_t stations) : last_(stations, health::waiting) {}
    // The changes since the last call. The first answer (or silence) after start counts as a
    // change from waiting; waiting itself is never reported as a state reached.
    std::vector<state_change> take(const poller& p);

private:
    std::vector<health> last_;
    std::uint64_t seen_version_ = ~0ull;
};

// "answering", "silent", "no route", "waiting".
std::string_view health_word(health h);

// The log file: one line a change, appended and flushed at once, so that a program that reads
// it (tail -f) sees each as it comes:
//   2026-12-25T09:14:03+0100  silent     was answering  Front desk  [00000000] [7F00000187E9]
class state_log {
    struct opened {};

public:
    // Opens `file` for appending; nothing and `error` set when it cannot.
    static std::unique_ptr<state_log> open(const std::filesystem::path& file, std::string& error);
    ~state_log();
    // Writes the line for `c`, the time being `when` (seconds since 1970); false once a write fails.
    bool write(const state_change& c, const menu_station& s, std::time_t when);
    static std::string line(const state_change& c, const menu_station& s, std::time_t when);

    state_log(opened, std::FILE* f) : file_(f) {}
    state_log(const state_log&) = delete;
    state_log& operator=(const state_log&) = delete;

private:
    std::FILE* file_;
};

}  // namespace watch
