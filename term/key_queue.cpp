// The key queue between the terminal and the BIOS keyboard buffer.
#include "term/key_queue.hpp"

namespace term {

void key_queue::take(pc::key k) {
    if (held_.empty() && pc::queued_keys() < bios_room) {
        pc::push_key(k);
    } else if (held_.size() < held_limit) {
        held_.push_back(k);
    }
}

bool key_queue::pass_held() {
    bool moved = false;
    while (!held_.empty() && pc::queued_keys() < bios_room) {
        pc::push_key(held_.front());
        held_.pop_front();
        moved = true;
    }
    return moved;
}

}  // namespace term
