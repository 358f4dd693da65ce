// The sliding window: a 128-bit bitmap behind the highest counter.
#include "station/replay_window.hpp"

namespace station::session {

bool replay_window::fresh(std::uint64_t counter) const {
    if (!any_ || counter > highest_) return true;
    const std::uint64_t behind = highest_ - counter;
    return behind < size && !seen(behind);
}

void replay_window::shift(std::uint64_t by) {
    if (by >= size) {
        bits_ = {};
        return;
    }
    if (by >= 64) {
        bits_[1] = bits_[0];
        bits_[0] = 0;
        by -= 64;
    }
    if (by > 0) {
        bits_[1] = bits_[1] << by | bits_[0] >> (64 - by);
        bits_[0] <<= by;
    }
}

void replay_window::mark(std::uint64_t counter) {
    if (!any_ || counter > highest_) {
        if (any_) shift(counter - highest_);
        highest_ = counter;
        any_ = true;
        bits_[0] |= 1;
        return;
    }
    const std::uint64_t behind = highest_ - counter;
    if (behind < size) bits_[behind / 64] |= std::uint64_t{1} << (behind % 64);
}

}  // namespace station::session
