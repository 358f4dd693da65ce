// The receiving side's guard against replays inside one session, as WireGuard keeps it over
// UDP: the highest counter accepted and a bitmap of which of the 128 counters below it were
// seen. A counter is taken once; one more than 128 below the highest is too old to tell, and
// refused. Check before opening a message (cheap), mark only once it opened.
#pragma once

#include <array>
#include <cstdint>

namespace station::session {

class replay_window {
public:
    static constexpr std::uint64_t size = 128;

    // True when `counter` has not been taken and is not too old.
    bool fresh(std::uint64_t counter) const;
    // Records `counter` as taken (it must be fresh), sliding the window when it is the highest.
    void mark(std::uint64_t counter);

private:
    bool seen(std::uint64_t behind) const { return bits_[behind / 64] >> (behind % 64) & 1; }
    void shift(std::uint64_t by);

    bool any_ = false;
    std::uint64_t highest_ = 0;
    std::array<std::uint64_t, 2> bits_{};  // bit i: highest_ - i was taken (bit 0 is highest_)
};

}  // namespace station::session
