// Key requests carry numbered keys so that lost requests and lost acknowledgements cost nothing:
// the receiver keeps E, the sequence number of the next key it expects, applies only keys at E
// and after (so a resent key is never typed twice) and acknowledges the new E; the sender keeps
// every key from the last acknowledged E on and sends from there again. Numbers are 16-bit and
// compared by their signed 16-bit difference.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>

#include "station/key_press.hpp"
#include "station/protocol.hpp"

namespace station {

// a - b as a signed 16-bit difference.
int sequence_difference(std::uint16_t a, std::uint16_t b);

// The receiving side, one per sender.
class key_intake {
public:
    // Hands the keys of a request whose first key is numbered `first` to `apply`, which returns
    // how many of the keys it was given it could take (the target may be full). A request
    // without keys (the control probe) sets E to `first`; so does the first request of all.
    // Returns the new E.
    using applier = std::function<std::size_t(std::span<const key_press>)>;
    std::uint16_t take(std::uint16_t first, std::span<const key_press> keys, const applier& apply);
    std::optional<std::uint16_t> expected() const { return expected_; }

private:
    std::optional<std::uint16_t> expected_;
};

// The sending side: keys typed and not yet acknowledged, in order.
class key_outbox {
public:
    explicit key_outbox(std::uint16_t start = 0) : acked_(start) {}

    void push(key_press k) { waiting_.push_back(k); }
    // The sequence number of the first key not acknowledged (the probe sends this).
    std::uint16_t acknowledged() const { return acked_; }
    std::size_t behind() const { return waiting_.size(); }

    // The next request's keys: up to most_keys from the acknowledged point on, all with the
    // modifiers of the first (a request carries one set).
    struct run {
        std::uint16_t first = 0;
        std::array<key_press, most_keys> keys{};
        std::size_t count = 0;
    };
    run next_run() const;
    // An acknowledgement that E = `next_expected`: the keys before it are done. An E behind the
    // one known, or beyond the keys sent, changes nothing.
    void acknowledge(std::uint16_t next_expected);

private:
    std::uint16_t acked_;
    std::deque<key_press> waiting_;
};

}  // namespace station
