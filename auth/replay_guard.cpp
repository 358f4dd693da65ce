// Per-source counters.
#include "auth/replay_guard.hpp"

namespace auth {

bool replay_guard::accept(const address& source, std::uint64_t counter) {
    const auto [at, inserted] = last_.try_emplace(source, counter);
    if (inserted) return true;
    if (counter <= at->second) return false;
    at->second = counter;
    return true;
}

}  // namespace auth
