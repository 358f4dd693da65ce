// Where the agent's screen comes from. Each source keeps the display memory of the emulated PC
// up to date: the demo by drawing it every second, the others when asked, just before requests
// are answered (a screen file when it has changed, a virtual console always, a program's
// terminal when it has written something).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/cover_box.hpp"
#include "station/key_press.hpp"

namespace agent {

class screen_source {
public:
    virtual ~screen_source() = default;
    // Brings display memory up to date; called before each request is answered.
    virtual void refresh() {}
    // The exit code of the agent, once the source has ended (its program finished).
    virtual std::optional<int> ended() { return std::nullopt; }

    // Keys typed on the station (authenticated key requests): the number taken, in order; fewer
    // when the target takes no more now.
    virtual std::size_t type_keys(std::span<const station::key_press>) { return 0; }
    // Why this source takes no keys, or nothing when it does.
    virtual std::optional<std::string> keys_unavailable() const { return "this screen source has no keyboard"; }

    // What a console puts over the screen (a message, a lock's notice; covered_source.hpp):
    // shown on the station's own screen where the source has one apart from display memory
    // (the agent's terminal, a virtual console), or taken away (nothing).
    virtual void cover_station(const std::optional<cover>&) {}
    // Whether a box drawn over display memory is the source's own business: a virtual console
    // is both the station's screen and what display memory is read from.
    virtual bool covers_display_memory() const { return true; }
    // Whether a key pressed at the station reaches the agent (and can take a message away),
    // and whether one was pressed since the last call.
    virtual bool station_keys_seen() const { return false; }
    virtual bool take_station_key() { return false; }
    // Ignores the station's own keyboard (a lock) or listens to it again: false, with the
    // reason, when the keyboard cannot be switched off. Without a keyboard there is nothing to do.
    virtual bool ignore_station_keyboard(bool ignore, std::string& why) {
        (void)ignore, (void)why;
        return true;
    }
    // Called every turn of the main loop, for a box kept on a screen that others write to.
    virtual void tend() {}
};

// Each returns nothing, with a one-line reason in `error`, when the source cannot start.
std::unique_ptr<screen_source> demo_source(std::uint8_t mode, std::string station);
std::unique_ptr<screen_source> file_source(const std::string& path, std::optional<std::uint8_t> mode,
                                           std::string& error);
// With `keys`, the virtual console's tty is opened for typing too, where the kernel allows it.
std::unique_ptr<screen_source> vcsa_source(const std::string& device, std::string& error, bool keys = false);
std::unique_ptr<screen_source> program_source(const std::vector<std::string>& command, std::string& error);

}  // namespace agent
