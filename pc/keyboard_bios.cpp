// The BIOS keyboard buffer: 16 slots, one always free, so 15 keys wait at most.
#include "pc/keyboard_bios.hpp"

#include <array>
#include <chrono>

#include "pc/host.hpp"
#include "pc/pacing.hpp"

namespace pc {
namespace {

std::array<key, 16> buffer{};
std::size_t head = 0, tail = 0;

bool empty() { return head == tail; }

}  // namespace

void push_key(key k) {
    const std::size_t next = (tail + 1) % buffer.size();
    if (next == head) return;  // full: the BIOS drops the key
    buffer[tail] = k;
    tail = next;
}

bool key_waiting() {
    // The host returns from its wait as soon as a key comes; how long it may wait otherwise
    // follows what the program did since it last looked.
    if (empty()) current_host().idle(pacing::empty_look());
    if (empty()) return false;
    pacing::full_look();
    return true;
}

key read_key() {
    while (empty()) current_host().idle(forever);
    pacing::full_look();
    const key k = buffer[head];
    head = (head + 1) % buffer.size();
    return k;
}

void clear_keys() { head = tail = 0; }

int queued_keys() { return static_cast<int>((tail + buffer.size() - head) % buffer.size()); }

}  // namespace pc
