// A console that speaks secure sessions to the real kestro-agent over a raw UDP socket, with
// the station library's initiator, keeping every datagram both ways as a wiretap would.
#pragma once

#include <chrono>

#include "agent/tests/harness.hpp"
#include "ipx/packet.hpp"
#include "station/session_initiator.hpp"

namespace agent_test {

namespace ss = station::session;

inline ss::moment now() { return std::chrono::steady_clock::now().time_since_epoch(); }

// A console speaking sessions over a raw UDP socket, every datagram kept as a wiretap keeps it.
class session_console {
public:
    explicit session_console(noise::key_pair identity = noise::generate_key_pair())
        : identity_(identity), initiator_(identity_, [](const noise::key&) { return true; }) {}

    const noise::key_pair& identity() const { return identity_; }
    ss::initiator& initiator() { return initiator_; }
    std::vector<bytes>& wiretap() { return wiretap_; }
    const console_client& client() const { return client_; }
    void keep_wiretap(bool keep) { keeping_ = keep; }

    void send(const node& to, ss::bytes data) {
        bytes packet = request_packet(to, client_.self(), 0);
        packet.resize(30);
        packet.insert(packet.end(), data.begin(), data.end());
        ipx::packet::put16(packet, ipx::packet::length, static_cast<std::uint16_t>(packet.size()));
        if (keeping_) wiretap_.push_back(packet);
        client_.send_raw(to, packet);
    }
    std::optional<bytes> receive(std::chrono::milliseconds wait = 1000ms) {
        auto got = client_.receive(wait);
        if (got && keeping_) wiretap_.push_back(*got);
        return got;
    }

    bool open(const node& to) {
        send(to, initiator_.start(now()));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (initiator_.current() == ss::initiator::state::established) return true;
            if (initiator_.current() == ss::initiator::state::failed) return false;
            if (auto again = initiator_.due(now())) send(to, *again);
            const auto got = receive(100ms);
            if (!got || got->size() < 30) continue;
            for (const auto& answer : initiator_.take(ss::bytes(*got).subspan(30), now())) send(to, answer);
        }
        return false;
    }

    // A request in the session and its reply's plaintext (sent again, under a new counter, if late).
    std::optional<bytes> ask(const node& to, const bytes& request) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            send(to, initiator_.seal_request(request));
            const auto deadline = std::chrono::steady_clock::now() + 1s;
            while (std::chrono::steady_clock::now() < deadline) {
                const auto got = receive(200ms);
                if (!got || got->size() < 30) continue;
                if (auto reply = initiator_.open_reply(ss::bytes(*got).subspan(30))) return *reply;
            }
        }
        return std::nullopt;
    }

    std::optional<bytes> read_page(const node& to) {
        bytes page;
        for (std::uint16_t offset = 0; offset < 4096; offset += 512) {
            const auto r = ask(to, {'1', 'A', static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8), 0x00,
                                    0xB8, 0x00, 0x02, 0, 0});
            if (!r || r->size() != 522) return std::nullopt;
            page.insert(page.end(), r->begin() + 10, r->end());
        }
        return page;
    }

private:
    console_client client_;
    noise::key_pair identity_;
    ss::initiator initiator_;
    std::vector<bytes> wiretap_;
    bool keeping_ = true;
};

}  // namespace agent_test
