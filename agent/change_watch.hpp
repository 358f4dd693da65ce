// The screen watched for a while after keys typed in a session whose console asked for the
// changes they make: what the display page held when the keys came is kept, and every block
// that differs from it later (or the block under a cursor that moved) is handed over to go to
// that console unasked. The first round goes as soon as the change shows; later ones at most
// every `spacing`, so a program that writes without pause costs a bounded number of messages.
// The keys' reply is held until that first round and goes right after it (or alone once
// `reply_wait` has passed without a change): the station answers the key and its echo in one
// go, and goes back to waiting for the echo as soon as the keys are typed.
// The agent's loop calls `changes` whenever it wakes: a program's output wakes it, and so does a
// timer this class sets (sources that change without waking it, such as a virtual console).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "pc/host.hpp"
#include "station/protocol.hpp"
#include "station/record.hpp"

namespace agent {

class change_watch {
public:
    static constexpr auto window = std::chrono::milliseconds(100);   // after the last keys
    static constexpr auto spacing = std::chrono::milliseconds(8);    // between two later rounds
    static constexpr auto first_look = std::chrono::milliseconds(1);  // then 2, 4, 8... ms
    static constexpr auto reply_wait = std::chrono::milliseconds(5);
    // How long the agent stays awake for the echo of keys (a shell's comes within a fraction
    // of a millisecond): see pc::stay_awake_for.
    static constexpr auto echo_expected = std::chrono::microseconds(1000);

    change_watch() = default;
    ~change_watch();
    change_watch(const change_watch&) = delete;
    change_watch& operator=(const change_watch&) = delete;

    // Keys are about to be typed in `session`, whose request came with `header` (the changes go
    // back the way its reply goes). Display memory is the screen before they show.
    void keys_coming(std::uint32_t session, std::span<const std::uint8_t, station::header_size> header, pc::duration now);
    // The keys' reply, to go after the first changes (see above), in place of one still held.
    // False when the session is not watched (the caller sends it now).
    bool hold_reply(std::uint32_t session, std::vector<std::uint8_t> reply, pc::duration now);
    bool watching() const { return !watched_.empty(); }

    // What goes to a console: a changed block (the block read of `offset` in `segment`), or a
    // held reply, with the header of the request it goes back for.
    struct sender {
        std::function<void(std::uint32_t session, std::span<const std::uint8_t> header, std::uint16_t segment,
                           std::uint16_t offset)>
            block;
        std::function<void(std::uint32_t session, std::span<const std::uint8_t> header, std::span<const std::uint8_t> reply)>
            reply;
    };
    // Hands over what has changed in display memory (brought up to date by the caller) for
    // every session watched, and the replies due; ends the watches whose time is over.
    void changes(pc::duration now, const sender& send);

private:
    struct watched {
        std::array<std::uint8_t, station::header_size> header{};
        std::uint8_t mode = 0;
        std::uint16_t segment = 0;
        std::vector<std::uint8_t> page;  // whole blocks: what the console was last sent
        station::screen_state cursor;
        pc::duration until{}, next_round{}, next_look{}, step{};
        std::vector<std::uint8_t> held_reply;  // empty: none
        pc::duration reply_due{};
    };
    static void send_reply(std::uint32_t session, watched& w, const sender& send);
    void look_again_at(pc::duration when);
    static bool same_mode(const watched& w, std::uint8_t mode) { return w.mode == mode; }

    std::map<std::uint32_t, watched> watched_;
    pc::event_id timer_ = 0;
    pc::duration timer_at_{};
};

}  // namespace agent
