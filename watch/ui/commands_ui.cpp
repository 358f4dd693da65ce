// Choosing the stations, the confirmation, the message line, the results gathered.
#include "watch/ui/commands_ui.hpp"

#include <algorithm>

#include "pc/text_encoding.hpp"

namespace watch {
namespace {

struct verb {
    station_command command;
    std::string_view key, question, answer;  // "Lock", "y locks"
};
constexpr verb verbs[] = {
    {station_command::lock, "L", "Lock", "locks"},
    {station_command::unlock, "U", "Unlock", "unlocks"},
    {station_command::power_off, "P", "Switch off", "switches off"},
    {station_command::wake, "W", "Wake", "wakes"},
};

const verb* verb_of_key(std::string_view name) {
    for (const verb& v : verbs)
        if (v.key == name) return &v;
    return nullptr;
}

const verb* verb_of(station_command c) {
    for (const verb& v : verbs)
        if (v.command == c) return &v;
    return nullptr;
}

std::string_view done_words(station_command c) {
    switch (c) {
    case station_command::message: return "the message";
    case station_command::withdraw: return "the withdrawal";
    case station_command::lock: return "the lock";
    case station_command::unlock: return "the unlock";
    case station_command::power_off: return "the power off";
    case station_command::reboot: return "the reboot";
    case station_command::wake: return "the wake-up";
    }
    return "it";
}

void drop_last_character(std::string& s) {
    while (!s.empty()) {
        const auto b = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((b >> 6) != 2) break;
    }
}

}  // namespace

commands_ui::commands_ui(poller& polls, const std::vector<menu_station>& stations)
    : polls_(polls),
      stations_(stations),
      hardware_(polls, menu_hardware(stations)),
      sender_(polls, [this](std::size_t i) { return hardware_.of(i); }) {}

std::vector<std::size_t> commands_ui::targets(std::size_t selected, const std::set<std::size_t>& marked) const {
    if (!marked.empty()) return {marked.begin(), marked.end()};
    if (selected < stations_.size()) return {selected};
    return {};
}

std::string commands_ui::who(const std::vector<std::size_t>& stations) const {
    if (stations.size() == 1) return stations_[stations.front()].name;
    return "the " + std::to_string(stations.size()) + " marked stations";
}

bool commands_ui::overview_key(std::size_t selected, const std::set<std::size_t>& marked, const key& k, std::string& say) {
    if (writing_) return write_key(k, say);
    if (asked_) {
        const station_command c = *asked_;
        asked_.reset();
        if (k.name == "y" && !k.pasted && !k.mouse) {
            give(c, chosen_, {});
            say = std::string(verb_of(c)->question) + ": asked of " + who(chosen_);
        } else {
            say = "nothing done";
        }
        return true;
    }
    if (k.pasted || k.mouse) return false;
    std::vector<std::size_t> to = targets(selected, marked);
    if (k.name == "M") {
        if (to.empty()) return true;
        if (!polls_.sessions()) {
            say = "a message goes inside a secure session: kestro-watch needs an identity (--new-identity)";
            return true;
        }
        writing_ = true;
        text_.clear();
        chosen_ = std::move(to);
        return true;
    }
    const verb* v = verb_of_key(k.name);
    if (!v) return false;
    if (to.empty()) return true;
    if (v->command != station_command::wake && !polls_.sessions()) {
        say = "this goes inside a secure session: kestro-watch needs an identity (--new-identity)";
        return true;
    }
    return ask(v->command, std::move(to), say);
}

bool commands_ui::ask(station_command c, std::vector<std::size_t> stations, std::string& say) {
    const verb* v = verb_of(c);
    const std::string n = std::to_string(stations.size());
    say = std::string(v->question) + " " + who(stations) + "? y " + std::string(v->answer) +
          (stations.size() > 1 ? " all " + n : "") + ", any other key cancels";
    asked_ = c;
    chosen_ = std::move(stations);
    return true;
}

bool commands_ui::write_key(const key& k, std::string& say) {
    if (k.mouse) return true;
    if (!k.pasted && k.name == "Escape") {
        writing_ = false;
        say = "no message sent";
    } else if (!k.pasted && k.name == "Enter") {
        const std::string cp437 = pc::to_cp437(text_, pc::text_encoding::utf8);
        if (const std::string problem = station::text_problem(cp437); !problem.empty()) {
            say = "the message is " + problem;
            return true;
        }
        writing_ = false;
        give(text_.empty() ? station_command::withdraw : station_command::message, chosen_, cp437);
        say = (text_.empty() ? "withdrawing the message of " : "message to ") + who(chosen_);
    } else if (!k.pasted && k.name == "C-n") {
        text_ += '\n';
    } else if (k.name == "Backspace" || k.name == "DEL") {
        drop_last_character(text_);
    } else if (k.pasted && (k.name == "Enter" || k.name == "C-j")) {
        text_ += '\n';  // a pasted line end starts a new line of the message
    } else if (k.text) {
        text_ += k.name;
    }
    return true;
}

std::string commands_ui::prompt_line() const {
    if (!writing_) return {};
    std::string shown = text_;
    for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 3)) shown.replace(at, 1, " / ");
    return "Message to " + who(chosen_) + ": " + shown + "▏ (Enter sends, Ctrl+N a new line, Escape cancels)";
}

void commands_ui::give(station_command c, const std::vector<std::size_t>& stations, const std::string& cp437) {
    auto b = std::make_shared<batch>(batch{c, stations, std::vector<std::optional<command_result>>(stations.size())});
    batches_.push_back(b);
    for (std::size_t k = 0; k < stations.size(); ++k)
        sender_.give(stations[k], c, cp437, [b, k](const command_result& r) { b->results[k] = r; });
}

std::string commands_ui::tile_note(std::size_t i) const {
    const station_status& s = polls_.status(i);
    // A lock is said with the state, everywhere; a message only here.
    if (s.state != health::answering || s.shows.locked) return {};
    return s.shows.message_shown ? "message shown" : "";
}

std::string commands_ui::run(clock::time_point now) {
    sender_.run(now);
    hardware_.note();
    return finished_batches();
}

// One line for each command once every station has answered: all took it, or how many did and
// the first that did not, with why.
std::string commands_ui::finished_batches() {
    std::string news;
    for (auto it = batches_.begin(); it != batches_.end();) {
        const batch& b = **it;
        const bool done = std::all_of(b.results.begin(), b.results.end(), [](const auto& r) { return r.has_value(); });
        if (!done) {
            ++it;
            continue;
        }
        std::string line;
        if (b.stations.size() == 1) {
            line = stations_[b.stations.front()].name + ": " + b.results.front()->words;
        } else {
            std::size_t taken = 0;
            std::optional<std::size_t> first_not;
            for (std::size_t k = 0; k < b.results.size(); ++k) {
                if (b.results[k]->taken) ++taken;
                else if (!first_not) first_not = k;
            }
            line = std::string(done_words(b.what)) + ": " + std::to_string(taken) + " of " + std::to_string(b.stations.size()) +
                   " took it";
            if (first_not) line += "; " + stations_[b.stations[*first_not]].name + ": " + b.results[*first_not]->words;
        }
        news = news.empty() ? line : news + "; " + line;
        it = batches_.erase(it);
    }
    return news;
}

}  // namespace watch
