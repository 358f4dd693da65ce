// The agent's decision on a plain request: whom it answers (its allow list, a budget per source)
// and what it does with each command; the bytes of the request and of the reply are the station
// library's (station/answer.hpp). Deciding comes first and reads nothing but the request: a
// refused packet costs no screen refresh and no memory copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "agent/allow.hpp"
#include "ipx/driver.hpp"
#include "pc/host.hpp"
#include "station/answer.hpp"

namespace agent {

inline constexpr std::size_t largest_reply = station::block_reply_size;  // 552

enum class verdict {
    answered,        // reply_size bytes of `reply` are the packet to send
    reboot_ignored,  // a reboot request from an allowed station: log it, send nothing
    keys_ignored,    // a key request outside a session, from an allowed station: log it, send nothing
    denied,          // a station not on the allow list: nothing
    malformed,       // not a request this agent serves: nothing
    over_rate,       // an allowed station asking faster than any console does: nothing
};

// Why a well-formed-looking packet was refused, for the log.
enum class refusal { none, not_allowed, unanswerable_source, over_rate };

struct outcome {
    verdict what = verdict::malformed;
    std::size_t reply_size = 0;
    refusal why = refusal::none;
};

using station::memory_view;

// A station's network and node as one number, never 0.
std::uint64_t station_key(const ipx::network_number& network, const ipx::node_address& node);

// Answers each source at most `per_second` times a second on average, `burst` at once: a
// console asks a few hundred blocks a second (a 640x480 page is 75 blocks), and a forged-source
// flood with --allow any must not turn the agent into an amplifier (each 40-byte request brings
// 552 bytes back). A request over the budget is held until the budget allows rather than
// dropped (agent/held_requests.hpp), so a reader that waits for each answer is slowed, never
// timed out; answers that stay on this host need no budget (decide).
// Sources share a fixed table, so its memory is bounded whatever number of them asks.
class answer_budget {
public:
    static constexpr double per_second = 2000;
    static constexpr double burst = 1000;

    // True (and one answer spent) when `source` may be answered at `now`.
    bool spend(const ipx::network_number& network, const ipx::node_address& source, pc::duration now);
    // When `source` has an answer to spend again: `now` when it has one already.
    pc::duration next_answer(const ipx::network_number& network, const ipx::node_address& source,
                             pc::duration now) const;

private:
    struct entry {
        std::uint64_t key = 0;  // network and node; 0 for an unused entry
        double tokens = 0;
        pc::duration last{};
    };
    static constexpr std::size_t table_size = 1024;
    std::array<entry, table_size> table_{};
    std::size_t slot(std::uint64_t key) const;
    double tokens_at(const entry& e, std::uint64_t key, pc::duration now) const;
};

// Everything the decision looks at besides the request itself.
struct request_policy {
    const allow_list& allow;
    answer_budget& budget;
    pc::duration now{};
    // Sources are the datagrams' real senders (direct mode), not nodes an IPXNET server named:
    // an answer to a loopback source then stays on this host.
    bool sources_are_senders = false;
};

// Whether an answer to `source` stays on this host: a loopback address, in direct mode. Such an
// answer cannot be turned on anyone else (whoever forged the source), so it needs no budget.
bool answer_stays_here(const ipx::node_address& source, bool sources_are_senders);

// `request` is the whole IPX packet as received, its source network and node being the sender's
// (the driver puts the datagram's real sender there in direct mode; through a server the header
// is all there is). Only the packet is read: a reply_size of 0 even when answered.
outcome decide(std::span<const std::uint8_t> request, const request_policy& policy);
// The reply to a request `decide` answered; its size. The mode and cursor come from the BIOS
// data area of `memory`.
std::size_t build_reply(std::span<const std::uint8_t> request, memory_view memory,
                        std::span<std::uint8_t, largest_reply> reply);

// Both steps, for a source that is never over its budget (tests, one-off requests).
outcome answer(std::span<const std::uint8_t> request, memory_view memory, const allow_list& allow,
               std::span<std::uint8_t, largest_reply> reply);

}  // namespace agent
