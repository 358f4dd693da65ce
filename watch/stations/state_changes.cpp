// Station state changes and their log file.
#include "watch/stations/state_changes.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "watch/menu_tree/menu_text.hpp"

namespace watch {

std::vector<state_change> state_watch::take(const poller& p) {
    std::vector<state_change> changes;
    // The poller's version moves with every change of any station: nothing to walk otherwise.
    if (p.version() == seen_version_) return changes;
    seen_version_ = p.version();
    for (std::size_t i = 0; i < last_.size() && i < p.size(); ++i) {
        const health now = p.status(i).state;
        if (now == last_[i] || now == health::waiting) continue;
        changes.push_back({i, last_[i], now});
        last_[i] = now;
    }
    return changes;
}

std::string_view health_word(health h) {
    switch (h) {
        case health::waiting: return "waiting";
        case health::answering: return "answering";
        case health::silent: return "silent";
        case health::no_route: return "no route";
    }
    return "";
}

std::unique_ptr<state_log> state_log::open(const std::filesystem::path& file, std::string& error) {
    std::FILE* f = std::fopen(file.c_str(), "a");
    if (!f) {
        error = "cannot open the log " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<state_log>(opened{}, f);
}

state_log::~state_log() { std::fclose(file_); }

std::string state_log::line(const state_change& c, const menu_station& s, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    char words[64];
    std::snprintf(words, sizeof words, "  %-10s was %-10s  ", std::string(health_word(c.to)).c_str(),
                  std::string(health_word(c.from)).c_str());
    // Names come from menu files: nothing of them may act on a terminal that shows the log.
    return std::string(stamp) + words + printable(s.name) + "  " + station::address_text(s.address) + "\n";
}

bool state_log::write(const state_change& c, const menu_station& s, std::time_t when) {
    const std::string text = line(c, s, when);
    return std::fputs(text.c_str(), file_) >= 0 && std::fflush(file_) == 0;
}

}  // namespace watch
