// kestro-watch's signed requests (with --key or KESTRO_KEY_FILE): each request in the signed form
// with a counter of its own, and a reply taken only when it carries that counter and a valid
// tag. Without a key the poller sends the plain form and nothing here is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/counter.hpp"
#include "auth/key_file.hpp"
#include "watch/ipx_socket.hpp"
#include "watch/station_address.hpp"
#include "watch/wire.hpp"

namespace watch {

inline constexpr const char* key_file_variable = "KESTRO_KEY_FILE";

// The key named by --key, else by KESTRO_KEY_FILE; nothing when neither is given. A key file that
// cannot be used is an error (a one-line reason), never a silent fall back to plain requests.
std::optional<auth::key> key_for_watch(const std::optional<std::string>& key_option, std::string& error, bool& failed);

class request_signer {
public:
    explicit request_signer(auth::key k) : key_(k) {}
    // The signed packet of `r` to `to`, from `socket` as `to` sees it; its counter in `counter`.
    std::vector<std::uint8_t> packet(const ipx_socket& socket, const station_address& to, const wire::request& r,
                                     std::uint64_t& counter);
    // Whether `packet` is the signed reply to the request of `command` that carried `counter`
    // (a refusal, '!', counts as a reply: its hook reads it).
    bool reply_ok(std::span<const std::uint8_t> packet, std::uint8_t command, std::uint64_t counter) const;

private:
    auth::key key_;
    auth::counter_source counters_;
};

}  // namespace watch
