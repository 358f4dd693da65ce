// Lines a minute, and the count of those left out.
#include "web/bounded_log.hpp"

namespace web {
namespace {

std::string lines_words(unsigned long n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

}  // namespace

void bounded_log::start_minute_if_over(clock::time_point now) {
    if (started_ && now - minute_ < std::chrono::minutes(1)) return;
    started_ = true;
    minute_ = now;
    written_ = 0;
}

void bounded_log::record(std::string_view line, clock::time_point now) {
    start_minute_if_over(now);
    if (written_ >= lines_a_minute_) {
        ++left_out_;
        return;
    }
    ++written_;
    std::string text(line);
    if (left_out_) text += " [" + lines_words(left_out_) + " before this one left out of the log]";
    left_out_ = 0;
    write_(text);
}

void bounded_log::flush(clock::time_point now) {
    if (!left_out_ || now - minute_ < std::chrono::minutes(1)) return;
    write_(lines_words(left_out_) + " left out of the log in the last minute");
    left_out_ = 0;
    start_minute_if_over(now);
    written_ = 1;
}

}  // namespace web
