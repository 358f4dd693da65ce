// Signed requests from a console with many stations (kestro-watch with a key): each request in
// the signed form with a counter of its own, and a reply taken only when it carries that
// counter and a valid tag. Without a key the plain form goes out and nothing here is used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "station/counter.hpp"
#include "auth/key_file.hpp"
#include "station/address.hpp"
#include "station/ipx_client.hpp"
#include "station/wire.hpp"

namespace station {

class request_signer {
public:
    explicit request_signer(auth::key k) : key_(k) {}
    // The signed packet of `r` to `to`, from `client` as `to` sees it; its counter in `counter`.
    std::vector<std::uint8_t> packet(const ipx_client& client, const address& to, const request& r,
                                     std::uint64_t& counter);
    // Whether `packet` is the signed reply to the request of `command` that carried `counter`
    // (a refusal, '!', counts as a reply: its hook reads it).
    bool reply_ok(std::span<const std::uint8_t> packet, std::uint8_t command, std::uint64_t counter) const;

private:
    auth::key key_;
    station::counter_source counters_;
};

}  // namespace station
