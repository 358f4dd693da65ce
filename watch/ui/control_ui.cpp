// Control keys in the full view and the overview.
#include "watch/ui/control_ui.hpp"

#include <utility>

#include "term/keys.hpp"

namespace watch {

std::string control_ui::need_key() const {
    return "control needs a key: kestro-watch --key FILE, or KESTRO_KEY_FILE";
}

void control_ui::send(std::size_t station, const key& k) {
    const auto pc_key = term::bios_key({k.text, k.name, k.modifiers});
    if (pc_key) controls_.type(station, {pc_key->scan, pc_key->ascii});
}

bool control_ui::in_control(std::size_t station) const {
    const control_state s = controls_.state(station);
    return s == control_state::asking || s == control_state::in_control;
}

bool control_ui::typing_shows_nothing(std::size_t station) const {
    return controls_.state(station) == control_state::in_control && controls_.waiting_keys(station) <= 1;
}

bool control_ui::full_key(std::size_t station, const key& k, std::string& say) {
    if (k.name == control_key) {
        if (!signing_) {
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

bool control_ui::overview_key(std::size_t selected, const key& k, std::string& say) {
    if (pending_reboot_) {
        const std::size_t station = *pending_reboot_;
        pending_reboot_.reset();
        if (k.name == "y") {
            const std::string name = stations_[station].name;
            say = "reboot of " + name + " asked";
            controls_.reboot(station, [this, name](std::string result) { news_ = name + ": " + result; });
        } else {
            say = "reboot cancelled";
        }
        return true;
    }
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
    if (k.name == "m") {
        if (!marked_.erase(selected)) marked_.insert(selected);
        return true;
    }
    if (k.name == control_key) {
        if (!signing_) {
            say = need_key();
        } else if (marked_.empty()) {
            say = "mark the stations to type into with m first";
        } else {
            for (std::size_t i : marked_) controls_.take(i);
            typing_all_ = true;
        }
        return true;
    }
    if (k.name == "R") {
        if (!signing_) {
            say = "a reboot request must be signed: kestro-watch --key FILE, or KESTRO_KEY_FILE";
        } else {
            pending_reboot_ = selected;
            say = "Reboot " + stations_[selected].name + "? y reboots, any other key cancels";
        }
        return true;
    }
    return false;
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
        if (marked_.count(i)) w = w.empty() ? "[marked]" : "[marked] " + w;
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
    return line + ": every key goes to them; " + std::string(control_key_words) + " stops";
}

}  // namespace watch
