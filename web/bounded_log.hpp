// A log that a flood cannot fill: at most a fixed number of lines a minute; past them lines
// are left out and counted, and the count is written with the next line, or on its own once
// the minute is over, so the log always says how much it did not say.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace web {

class bounded_log {
public:
    using clock = std::chrono::steady_clock;

    bounded_log(std::function<void(std::string_view)> write, unsigned lines_a_minute)
        : write_(std::move(write)), lines_a_minute_(lines_a_minute) {}

    void record(std::string_view line, clock::time_point now);
    // Writes the count of lines left out once their minute is over (called every turn of the loop).
    void flush(clock::time_point now);

private:
    void start_minute_if_over(clock::time_point now);

    std::function<void(std::string_view)> write_;
    unsigned lines_a_minute_;
    clock::time_point minute_{};
    bool started_ = false;
    unsigned written_ = 0;
    unsigned long left_out_ = 0;
};

}  // namespace web
