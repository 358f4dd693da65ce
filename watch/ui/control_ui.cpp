// Control keys in the full view and the overview.
#include "watch/ui/control_ui.hpp"

#include <utility>

#include "station/key_press.hpp"
#include "term/keys.hpp"

namespace watch {

std::string control_ui::need_key() const {
    return "control needs this console's identity: --identity FILE or KESTRO_IDENTITY";
}

// libtickit numbers the modifiers as a key request carries them.
static_assert(term::mod_shift == station::key_shift && term::mod_alt == station::key_alt &&
              term::mod_ctrl == station::key_ctrl);

void control_ui::send(std::size_t station, const key& k) {
    // The modifiers go too: where the PC has no code for the combination (Shift with an arrow),
    // a station that knows them types the terminal's modified form.
    const auto pc_key = term::bios_key({k.text, k.name, k.modifiers});
    if (pc_key)
        controls_.type(station, {pc_key->scan, pc_key->ascii, static_cast<std::uint8_t>(k.modifiers & station::key_modifiers)});
}

bool control_ui::in_control(std::size_t station) const {
    const control_state s = controls_.state(station);
    return s == control_state::asking || s == control_state::in_control;
}

bool control_ui::typing_shows_nothing(std::size_t station) const {
    return controls_.state(station) == control_state::in_control && controls_.waiting_keys(station) <= 1;
}

bool control_ui::full_key(std::size_t station, const key& k, std::string& say) {
    if (k.mouse) return false;
    if (k.name == control_key && !k.pasted) {
        if (!sessions_) {
            say = need_key();
        } else if (in_control(station)) {
            controls_.give_back(station);
            say = "control given back";
        } else {
            controls_.take(station);
        }
        return true;
    }
    if (!in_control(station)) return false;
    send(station, k);
    return true;
}

bool control_ui::answer_reboot(const key& k, std::string& say) {
    const std::vector<std::size_t> stations = std::exchange(pending_reboot_, {});
    if (k.name != "y" || k.pasted) {
        say = "reboot cancelled";
        return true;
    }
    for (std::size_t station : stations) {
        const std::string name = stations_[station].name;
        controls_.reboot(station, [this, name](std::string result) {
            if (!news_.empty()) news_ += "; ";
            news_ += name + ": " + result;
        });
    }
    say = stations.size() == 1 ? "reboot of " + stations_[stations.front()].name + " asked"
                               : "reboot of " + std::to_string(stations.size()) + " stations asked";
    return true;
}

void control_ui::ask_reboot(std::size_t selected, std::string& say) {
    if (!sessions_) {
        say = "a reboot goes only inside a secure session: " + need_key();
        return;
    }
    if (marked_.empty()) {
        pending_reboot_ = {selected};
        say = "Reboot " + stations_[selected].name + "? y reboots, any other key cancels";
    } else {
        pending_reboot_.assign(marked_.begin(), marked_.end());
        const std::string n = std::to_string(marked_.size());
        say = marked_.size() == 1 ? "Reboot the marked station, " + stations_[*marked_.begin()].name + "? y reboots, any other key cancels"
                                  : "Reboot the " + n + " marked stations? y reboots all " + n + ", any other key cancels";
    }
}

bool control_ui::overview_key(std::size_t selected, const std::vector<std::size_t>& shown, const key& k,
                              std::string& say) {
    if (!pending_reboot_.empty()) return answer_reboot(k, say);
    if (typing_all_) {
        if (k.name == control_key) {
            for (std::size_t i : marked_) controls_.give_back(i);
            typing_all_ = false;
            say = "control of the marked stations given back";
        } else {
            for (std::size_t i : marked_) send(i, k);
        }
        return true;
    }
    if (k.pasted || k.mouse) return false;
    const bool any = selected < stations_.size();
    if (k.name == "m" && any) {
        if (!marked_.erase(selected)) marked_.insert(selected);
    } else if (k.name == "a") {  // the bottom line counts the marks
        marked_.insert(shown.begin(), shown.end());
    } else if (k.name == "A") {
        for (std::size_t i = 0; i < stations_.size(); ++i) marked_.insert(i);
    } else if (k.name == "c") {
        marked_.clear();
    } else if (k.name == control_key) {
        if (!sessions_) {
            say = need_key();
        } else if (marked_.empty()) {
            say = "mark the stations to type into with m first";
        } else {
            for (std::size_t i : marked_) controls_.take(i);
            typing_all_ = true;
        }
    } else if (k.name == "R" && any) {
        ask_reboot(selected, say);
    } else {
        return false;
    }
    return true;
}

std::string control_ui::take_news() { return std::exchange(news_, {}); }

std::string control_ui::full_words(std::size_t station, clock::time_point now) const {
    std::string words = controls_.words(station, now);
    if (controls_.state(station) == control_state::in_control && !controls_.behind(station, now)) words = "IN CONTROL";
    return words;
}

std::string control_ui::full_keys(std::size_t station) const {
    if (in_control(station)) return "every key goes to the station; " + std::string(control_key_words) + " gives control back";
    return {};
}

std::vector<std::string> control_ui::tile_notes(clock::time_point now) const {
    std::vector<std::string> notes(stations_.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        std::string w = controls_.words(i, now);
        notes[i] = std::move(w);
    }
    return notes;
}

std::string control_ui::overview_words(clock::time_point now) const {
    if (!typing_all_) return {};
    std::size_t behind = 0;
    for (std::size_t i : marked_) behind += controls_.behind(i, now) || controls_.state(i) != control_state::in_control;
    std::string line = "TYPING INTO " + std::to_string(marked_.size()) + " STATIONS";
    if (behind) line += " (" + std::to_string(behind) + " behind)";
    return line + ": every key goes to them, " + std::string(control_key_words) + " stops";
}

}  // namespace watch
