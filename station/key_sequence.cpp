// Both ends of key sequencing.
#include "station/key_sequence.hpp"

#include <algorithm>

namespace station {

int sequence_difference(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

std::uint16_t key_intake::take(std::uint16_t first, std::span<const key_press> keys, const applier& apply) {
    if (keys.empty() || !expected_) expected_ = first;
    const int ahead = sequence_difference(first, *expected_);
    if (ahead > 0) return *expected_;  // a gap before these keys: wait for the ones missing
    const std::size_t already = static_cast<std::size_t>(-ahead);
    if (already >= keys.size()) return *expected_;
    const std::size_t fresh = keys.size() - already;
    const std::size_t taken = std::min(apply(keys.subspan(already)), fresh);
    expected_ = static_cast<std::uint16_t>(*expected_ + taken);
    return *expected_;
}

key_outbox::run key_outbox::next_run() const {
    run r;
    r.first = acked_;
    // One request carries one set of modifiers: the run ends where they change.
    const std::size_t most = std::min(waiting_.size(), most_keys);
    while (r.count < most && waiting_[r.count].modifiers == waiting_.front().modifiers) {
        r.keys[r.count] = waiting_[r.count];
        ++r.count;
    }
    return r;
}

void key_outbox::acknowledge(std::uint16_t next_expected) {
    const int done = sequence_difference(next_expected, acked_);
    if (done <= 0 || static_cast<std::size_t>(done) > std::min(waiting_.size(), most_keys)) return;
    waiting_.erase(waiting_.begin(), waiting_.begin() + done);
    acked_ = next_expected;
}

}  // namespace station
