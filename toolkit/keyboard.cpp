// The keyboard poll: one key at most per call, never waiting.
#include "toolkit/keyboard.hpp"

#include "pc/keyboard_bios.hpp"

namespace toolkit {

void tic() {
    kbkeypressed = 0;
    if (!pc::key_waiting()) return;  // kbscan and kbascii keep the previous key
    kbkeypressed = 1;
    const pc::key k = pc::read_key();
    kbscan = k.scan;
    kbascii = k.ascii;
}

void reset_keyboard_state() {
    kbkeypressed = 0;
    kbscan = 0;
    kbascii = 0;
}

}  // namespace toolkit
