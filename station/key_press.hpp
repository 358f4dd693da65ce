// One key as the PC keyboard BIOS gives it: what a key request carries, two bytes a key.
#pragma once

#include <cstdint>

namespace station {

struct key_press {
    std::uint8_t scan = 0;
    std::uint8_t ascii = 0;
    bool operator==(const key_press&) const = default;
};

}  // namespace station
