// The screen source as consoles read it and as the station shows it: the source's own screen
// with what consoles put over it (a message until a key, the notice of a lock) kept on top, in
// display memory (what block reads answer) and on the station's own screen (the agent's
// terminal, a virtual console). Taking the box away leaves the screen beneath as it would be
// had the box never been there.
#pragma once

#include <optional>

#include "agent/cell_overlay.hpp"
#include "agent/sources.hpp"
#include "agent/text_screen.hpp"

namespace agent {

class covered_source final : public screen_source {
public:
    explicit covered_source(screen_source& inner) : inner_(inner) {}

    // The source's screen brought up to date, the box kept on top of it.
    void refresh() override;
    std::optional<int> ended() override { return inner_.ended(); }
    std::size_t type_keys(std::span<const station::key_press> keys) override { return inner_.type_keys(keys); }
    std::optional<std::string> keys_unavailable() const override { return inner_.keys_unavailable(); }

    // Shows `c` everywhere the station shows its screen (nothing: takes it away).
    void cover_station(const std::optional<cover>& c) override;
    bool station_keys_seen() const override { return inner_.station_keys_seen(); }
    bool take_station_key() override { return inner_.take_station_key(); }
    bool ignore_station_keyboard(bool ignore, std::string& why) override { return inner_.ignore_station_keyboard(ignore, why); }
    void tend() override { inner_.tend(); }

    // Whether a box can be drawn on the station's screen now (it is in a text mode).
    bool shows_text() const { return cell_overlay::shows_text(page_); }

private:
    screen_source& inner_;
    display_page page_;
    cell_overlay memory_;
    std::optional<cover> cover_;
};

}  // namespace agent
