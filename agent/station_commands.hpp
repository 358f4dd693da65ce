// What the agent does for a console's commands inside a session beyond reading and typing: a
// message in a box until the person at the station presses a key (or a console withdraws it),
// a lock (the station's own keyboard ignored, a notice over the screen) until a console unlocks
// it or its time limit runs out, and power off through a command given to the agent. The lock
// is the station's state, not a session's: it outlives the console that asked for it, and any
// authorised console may end it. A message that comes while locked shows once the lock ends.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/command_log.hpp"
#include "agent/covered_source.hpp"
#include "pc/host.hpp"
#include "station/commands.hpp"

namespace agent {

// The lock's time limit by default: a safety net, so that no station stays locked for good when
// its console forgets it or goes away; a console may lock again before it runs out.
inline constexpr auto default_lock_limit = std::chrono::hours(1);
// The longest the lock reply can tell (16 bits of seconds).
inline constexpr auto longest_lock_limit = std::chrono::seconds(65535);

struct command_settings {
    pc::duration lock_limit = default_lock_limit;
    std::optional<std::string> power_off_command;
    std::optional<station::hardware_address> hardware;  // reported for wake-on-LAN
};

class station_commands {
public:
    station_commands(command_settings settings, covered_source& screen)
        : settings_(std::move(settings)), screen_(screen) {}

    // Whether `command` is one of these (M, L, U, P).
    static bool handles(std::uint8_t command);
    // The reply's plaintext to such a request (its record and data) from `who`.
    std::vector<std::uint8_t> answer(const console_identity& who, std::span<const std::uint8_t> request, pc::duration now);
    // A turn of the main loop: a lock past its limit ends, a key at the station takes a message
    // away, a box is kept on top of a screen others write to.
    void tick(pc::duration now);

    station::station_state state() const;
    // What a session's status reply carries after its record: the hardware address, if known.
    std::vector<std::uint8_t> status_data() const;
    const command_settings& settings() const { return settings_; }

private:
    struct message {
        std::uint16_t number = 0;
        std::string text;
    };
    struct lock {
        std::string text;
        pc::duration until{};
    };

    std::vector<std::uint8_t> take_message(const console_identity& who, std::span<const std::uint8_t> request);
    std::vector<std::uint8_t> take_lock(const console_identity& who, std::span<const std::uint8_t> request, pc::duration now);
    std::vector<std::uint8_t> take_unlock(const console_identity& who);
    std::vector<std::uint8_t> take_power_off(const console_identity& who);
    std::vector<std::uint8_t> reply(std::uint8_t code, std::uint16_t word = 0) const;
    std::vector<std::uint8_t> refuse(std::uint8_t reason, const std::string& what, const console_identity& who,
                                     const std::string& why) const;
    void end_lock();
    void show();

    command_settings settings_;
    covered_source& screen_;
    std::optional<message> message_;
    std::optional<lock> lock_;
};

}  // namespace agent
