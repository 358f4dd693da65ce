// The BIOS keyboard buffer: 16 slots, one always free, so 15 keys wait at most.
#include "pc/keyboard_bios.hpp"

#include <array>
#include <chrono>

#include "pc/host.hpp"

namespace pc {
namespace {

std::array<key, 16> buffer{};
std::size_t head = 0, tail = 0;

bool empty() { return head == tail; }

// How long an empty poll lets the host idle: short enough that a key is seen at once (the
// host returns as soon as input comes), long enough that a polling loop costs next to nothing.
constexpr auto empty_poll_idle = std::chrono::milliseconds(4);

}  // namespace

void push_key(key k) {
    const std::size_t next = (tail + 1) % buffer.size();
    if (next == head) return;  // full: the BIOS drops the key
    buffer[tail] = k;
    tail = next;
}

bool key_waiting() {
    if (empty()) current_host().idle(empty_poll_idle);
    return !empty();
}

key read_key() {
    while (empty()) current_host().idle(std::chrono::milliseconds(50));
    const key k = buffer[head];
    head = (head + 1) % buffer.size();
    return k;
}

void clear_keys() { head = tail = 0; }

int queued_keys() { return static_cast<int>((tail + buffer.size() - head) % buffer.size()); }

}  // namespace pc
