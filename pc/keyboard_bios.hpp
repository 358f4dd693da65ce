// The keyboard BIOS (INT 16h): a queue of (scan code, ASCII code) pairs filled by the front end.
#pragma once

#include <cstdint>

namespace pc {

struct key {
    std::uint8_t scan = 0;
    std::uint8_t ascii = 0;
    friend constexpr bool operator==(key, key) = default;
};

// Puts a key at the end of the queue; a full queue (15 keys, as the BIOS keeps) drops it.
void push_key(key k);
// 01h: whether a key waits; it stays queued. When none waits the host idles as long as nothing
// the program can see changes (pc/pacing.hpp), so a loop that polls costs nothing and a key that
// comes is seen at once.
bool key_waiting();
// 00h: takes the first key; waits for one if none is queued.
key read_key();
// Empties the queue (tests).
void clear_keys();
int queued_keys();

}  // namespace pc
