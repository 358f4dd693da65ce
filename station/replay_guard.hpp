// The last counter accepted from each source: a signed request is taken only when its counter
// is above it, so a recorded request sent again (or one from a sender whose counter went
// backwards) is refused. Kept in memory; only sources whose tags were valid are entered.
#pragma once

#include <cstdint>
#include <map>

#include "station/signed_form.hpp"

namespace station {

class replay_guard {
public:
    // True, and the counter stored, when `counter` is above the last one accepted from `source`.
    bool accept(const socket_address& source, std::uint64_t counter);
    std::size_t sources() const { return last_.size(); }

private:
    std::map<socket_address, std::uint64_t> last_;
};

}  // namespace station
