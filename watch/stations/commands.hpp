// The station commands an overview or a script gives: a message (and its withdrawal), lock,
// unlock, power off and reboot, each sent inside the station's secure session once it has one
// and its acknowledgement read (sent again where that cannot do harm: never a power off or a
// reboot); and wake, a magic packet for a station whose hardware address is known. Each ends
// in a result for the user: taken or not, in words.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watch/stations/poller.hpp"
#include "watch/stations/wake_on_lan.hpp"

namespace watch {

enum class station_command { message, withdraw, lock, unlock, power_off, reboot, wake };

// The names the command line uses: message, lock, unlock, wake, poweroff, reboot.
std::optional<station_command> command_named(std::string_view name);
std::string_view name_of(station_command c);

struct command_result {
    bool taken = false;
    std::string words;  // "locked (ends by itself in 1 h)", "no answer", "refused: ..."
};

class command_sender {
public:
    // `hardware_of(i)`: the hardware address station i is known by, for wake.
    using hardware_lookup = std::function<std::optional<station::hardware_address>(std::size_t)>;
    command_sender(poller& polls, hardware_lookup hardware_of);

    // Gives `c` to station `i` (`cp437`: the text of a message or a lock's notice); `done` gets
    // the result once the station answered, refused, or could not be asked.
    using result_hook = std::function<void(const command_result&)>;
    void give(std::size_t i, station_command c, std::string cp437, result_hook done);
    // Sends what waited for its station's session, ends what waited too long. Every turn.
    void run(clock::time_point now);
    // Commands given and not finished.
    std::size_t unfinished() const { return waiting_.size() + out_; }

    // How long a command waits for its station's session, and for each answer.
    static constexpr auto session_wait = std::chrono::seconds(12);
    static constexpr auto answer_wait = std::chrono::seconds(1);

private:
    struct given {
        std::size_t station;
        station_command what;
        std::string text;
        result_hook done;
        clock::time_point since;
        bool started = false;
    };

    void send(const given& g, const station::request& r, int attempts_left);
    std::optional<std::string> why_no_session(const given& g, clock::time_point now) const;
    void wake(const given& g);

    poller& polls_;
    hardware_lookup hardware_of_;
    std::vector<given> waiting_;
    std::size_t out_ = 0;
    clock::time_point now_{};
};

// The words of a reply to `c` (a station's answer, plaintext as the plain form has it).
command_result result_of(station_command c, std::span<const std::uint8_t> reply_packet);

}  // namespace watch
