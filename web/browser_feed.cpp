// Building each browser's next message.
#include "web/browser_feed.hpp"

#include <sodium.h>

#include "term/display.hpp"
#include "watch/stations/station_words.hpp"

namespace web {
namespace {

using nlohmann::json;

// Runs of changed bytes closer than this are sent as one.
constexpr std::size_t run_gap = 16;

const char* kind_name(term::display_kind k) {
    switch (k) {
        case term::display_kind::colour_text: return "text";
        case term::display_kind::mono_text: return "mono";
        case term::display_kind::graphics: return "graphics";
        case term::display_kind::blank: break;
    }
    return "blank";
}

std::optional<watch::sort_column> column_named(const std::string& name) {
    static const std::pair<const char*, watch::sort_column> columns[] = {
        {"name", watch::sort_column::name},         {"menu", watch::sort_column::menu},
        {"node", watch::sort_column::node},         {"state", watch::sort_column::state},
        {"mode", watch::sort_column::mode},         {"round_trip", watch::sort_column::round_trip},
        {"last_answer", watch::sort_column::last_answer}};
    for (const auto& [n, c] : columns)
        if (name == n) return c;
    return std::nullopt;
}

}  // namespace

std::string base64(const std::uint8_t* data, std::size_t size) {
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // its terminating zero
    return out;
}

browser_feed::browser_feed(std::size_t stations)
    : wants_(stations, watch::screen_want::none), statuses_(stations), screens_(stations) {}

bool browser_feed::set_wants(const json& m) {
    std::vector<watch::screen_want> wants(wants_.size(), watch::screen_want::none);
    const auto tiles = m.find("tiles");
    if (tiles != m.end()) {
        if (!tiles->is_array()) return false;
        for (const json& t : *tiles) {
            if (!t.is_number_unsigned() || t.get<std::size_t>() >= wants.size()) return false;
            wants[t.get<std::size_t>()] = watch::screen_want::thumbnail;
        }
    }
    const auto full = m.find("full");
    if (full != m.end() && !full->is_null()) {
        if (!full->is_number_unsigned() || full->get<std::size_t>() >= wants.size()) return false;
        wants[full->get<std::size_t>()] = watch::screen_want::live;
    }
    for (std::size_t i = 0; i < wants.size(); ++i)
        if (wants[i] == watch::screen_want::none) screens_[i] = {};  // sent whole when wanted again
    wants_ = std::move(wants);
    return true;
}

bool browser_feed::set_order(const json& m) {
    watch::list_order o;
    const auto by = m.find("by");
    if (by != m.end()) {
        if (!by->is_string()) return false;
        const auto c = column_named(by->get<std::string>());
        if (!c) return false;
        o.by = *c;
    }
    const auto descending = m.find("descending");
    if (descending != m.end()) {
        if (!descending->is_boolean()) return false;
        o.descending = descending->get<bool>();
    }
    const auto filter = m.find("filter");
    if (filter != m.end()) {
        if (!filter->is_string() || filter->get<std::string>().size() > 200) return false;
        o.filter = filter->get<std::string>();
    }
    order_ = std::move(o);
    order_sent_ = false;
    return true;
}

json browser_feed::screen_message(std::size_t i, const watch::screen_copy& shown, const std::vector<std::uint8_t>* before) {
    const term::mode_shape shape = term::shape_of(shown.mode);
    json m = {{"t", "screen"}, {"i", i},          {"mode", shown.mode},        {"kind", kind_name(shape.kind)},
              {"w", shape.columns}, {"h", shape.rows}, {"cx", shown.cursor_column}, {"cy", shown.cursor_row}};
    const auto& now = shown.bytes;
    if (before && before->size() == now.size()) {
        json runs = json::array();
        std::size_t changed = 0;
        for (std::size_t at = 0; at < now.size();) {
            if ((*before)[at] == now[at]) {
                ++at;
                continue;
            }
            std::size_t end = at + 1, same = 0;
            for (std::size_t k = end; k < now.size() && same <= run_gap; ++k) {
                if ((*before)[k] != now[k]) end = k + 1, same = 0;
                else ++same;
            }
            runs.push_back(json::array({at, base64(now.data() + at, end - at)}));
            changed += end - at;
            at = end;
        }
        if (changed * 4 < now.size() * 3) {  // else the whole page is hardly longer
            m["runs"] = std::move(runs);
            return m;
        }
    }
    m["bytes"] = base64(now.data(), now.size());
    return m;
}

std::string browser_feed::news(const std::vector<watch::menu_station>& stations, const watch::poller& polls,
                               const std::vector<control_facts>& control, watch::clock::time_point now) {
    json statuses = json::array(), screens = json::array();
    const std::size_t n = std::min(stations.size(), polls.size());
    for (std::size_t i = 0; i < n; ++i) {
        const watch::station_status& s = polls.status(i);
        sent_status next{true, s.state, s.shows, watch::mode_text(s), watch::round_trip_text(s),
                         i < control.size() ? control[i].words : std::string()};
        sent_status& before = statuses_[i];
        if (!before.sent || before.state != next.state || before.shows != next.shows || before.mode != next.mode ||
            before.rtt != next.rtt || before.control != next.control) {
            json st = {{"i", i}, {"state", watch::state_words(s, now)}, {"mode", next.mode}, {"rtt", next.rtt}};
            // Control's fields only where control is on: most stations never have it.
            if (!next.control.empty()) st["control"] = next.control;
            if (i < control.size() && control[i].in_control) st["in_control"] = true;
            st["kind"] = s.state == watch::health::answering ? "answering"
                         : s.state == watch::health::silent  ? "silent"
                         : s.state == watch::health::no_route ? "no_route"
                                                             : "waiting";
            if (s.state == watch::health::silent)
                st["silent_for"] = watch::seconds_between(
                    s.last_answer != watch::clock::time_point{} ? s.last_answer : s.silent_since, now);
            st["ago"] = s.last_answer == watch::clock::time_point{} ? -1 : watch::seconds_between(s.last_answer, now);
            statuses.push_back(std::move(st));
            before = std::move(next);
        }
        if (wants_[i] == watch::screen_want::none || !s.screen.valid) continue;
        sent_screen& shown = screens_[i];
        if (shown.generation == s.screen.generation && shown.mode == s.screen.mode) continue;
        const bool comparable = shown.mode == s.screen.mode && !shown.bytes.empty();
        screens.push_back(screen_message(i, s.screen, comparable ? &shown.bytes : nullptr));
        shown.generation = s.screen.generation;
        shown.mode = s.screen.mode;
        shown.bytes = s.screen.bytes;
    }
    json m = json::object();
    if (!statuses.empty()) m["status"] = std::move(statuses);
    if (!screens.empty()) m["screens"] = std::move(screens);
    if (order_) {
        std::vector<std::size_t> ids = watch::ordered_stations(stations, polls, *order_);
        if (!order_sent_ || ids != sent_order_) {
            m["order"] = ids;
            sent_order_ = std::move(ids);
            order_sent_ = true;
        }
    }
    if (m.empty()) return {};
    m["t"] = "news";
    return m.dump();
}

}  // namespace web
