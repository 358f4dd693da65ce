// Keys on their way to the PC: straight into the BIOS keyboard queue while it has room, else
// held here in order (a paste, fast repeat while the console is busy) instead of dropped.
#pragma once

#include <cstddef>
#include <deque>

#include "pc/keyboard_bios.hpp"

namespace term {

class key_queue {
public:
    // What the BIOS queue is allowed to fill to, and how many keys wait beyond it before a
    // flood is dropped: far more than any paste (a million keys, two bytes each).
    static constexpr int bios_room = 15;
    static constexpr std::size_t held_limit = std::size_t{1} << 20;

    void take(pc::key k);
    // Moves held keys into the BIOS queue while it has room; true when any moved.
    bool pass_held();
    // Forgets the held keys (the console is not the one they were typed for).
    void drop_held() { held_.clear(); }
    std::size_t held() const { return held_.size(); }

private:
    std::deque<pc::key> held_;
};

}  // namespace term
