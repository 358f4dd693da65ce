// The metrics page, written series by series.
#include "web/metrics.hpp"

#include <chrono>
#include <charconv>

namespace web {
namespace {

constexpr std::string_view state_names[] = {"waiting", "answering", "silent", "no_route"};

std::string number(double v) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, v);  // the shortest text that reads back the same
    return std::string(b, r.ptr);
}

class writer {
public:
    explicit writer(std::string& out) : out_(out) {}
    void family(std::string_view name, std::string_view type, std::string_view help) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }
    void sample(std::string_view name, std::string_view labels, std::string_view value) {
        out_ += name;
        if (!labels.empty()) {
            out_ += '{';
            out_ += labels;
            out_ += '}';
        }
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }

private:
    std::string& out_;
};

std::string labels_of(const watch::menu_station& s) {
    return "name=\"" + label_value(s.name) + "\",menu=\"" + label_value(s.group) + "\",network=\"" +
           station::network_text(s.address.network) + "\",node=\"" + station::node_text(s.address.node) + "\"";
}

// Wall-clock seconds of a point on the steady clock.
double unix_seconds(watch::clock::time_point t, watch::clock::time_point now) {
    const auto wall = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(now - t);
    return std::chrono::duration<double>(wall.time_since_epoch()).count();
}

}  // namespace

std::string label_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string metrics_text(const std::vector<watch::menu_station>& stations, const watch::poller& polls,
                         const std::function<bool(std::size_t)>& in_control, const server_figures& server,
                         watch::clock::time_point now) {
    std::string out;
    out.reserve(512 + stations.size() * 1200);
    writer w(out);
    std::vector<std::string> labels;
    labels.reserve(stations.size());
    for (const auto& s : stations) labels.push_back(labels_of(s));
    const std::size_t n = std::min(stations.size(), polls.size());

    w.family("kestro_station_up", "gauge", "1 when the station answered its last status request, else 0.");
    for (std::size_t i = 0; i < n; ++i)
        w.sample("kestro_station_up", labels[i], polls.status(i).state == watch::health::answering ? "1" : "0");
    w.family("kestro_station_state", "gauge",
             "The station's state: 1 for the state it is in (waiting, answering, silent, no_route), 0 for the others.");
    for (std::size_t i = 0; i < n; ++i) {
        const auto state = static_cast<std::size_t>(polls.status(i).state);
        for (std::size_t k = 0; k < std::size(state_names); ++k)
            w.sample("kestro_station_state", labels[i] + ",state=\"" + std::string(state_names[k]) + "\"",
                     k == state ? "1" : "0");
    }
    w.family("kestro_station_round_trip_seconds", "gauge",
             "Round trip of the station's status requests (smoothed), while it answers.");
    for (std::size_t i = 0; i < n; ++i)
        if (polls.status(i).state == watch::health::answering)
            w.sample("kestro_station_round_trip_seconds", labels[i], number(polls.status(i).round_trip_ms / 1000.0));
    w.family("kestro_station_mode", "gauge", "The station's video mode, from its last answer.");
    for (std::size_t i = 0; i < n; ++i)
        if (polls.status(i).mode) w.sample("kestro_station_mode", labels[i], std::to_string(*polls.status(i).mode));
    w.family("kestro_station_in_control", "gauge", "1 while keys typed in a browser go to the station.");
    for (std::size_t i = 0; i < n; ++i) w.sample("kestro_station_in_control", labels[i], in_control(i) ? "1" : "0");
    w.family("kestro_station_last_answer_timestamp_seconds", "gauge", "When the station last answered (Unix time).");
    for (std::size_t i = 0; i < n; ++i)
        if (polls.status(i).last_answer != watch::clock::time_point{})
            w.sample("kestro_station_last_answer_timestamp_seconds", labels[i],
                     number(unix_seconds(polls.status(i).last_answer, now)));

    const auto& c = polls.stats();
    const std::pair<std::string_view, std::uint64_t> counters[] = {
        {"kestro_poller_requests_sent_total", c.sent},
        {"kestro_poller_send_failures_total", c.send_failures},
        {"kestro_poller_replies_total", c.replies},
        {"kestro_poller_dropped_packets_total", c.dropped},
        {"kestro_poller_timeouts_total", c.timeouts},
    };
    const std::string_view helps[] = {
        "Requests sent to stations.", "Requests that could not be sent.", "Replies taken.",
        "Packets dropped: from no station asked, or not a valid reply.", "Requests that got no reply in time."};
    for (std::size_t k = 0; k < std::size(counters); ++k) {
        w.family(counters[k].first, "counter", helps[k]);
        w.sample(counters[k].first, "", std::to_string(counters[k].second));
    }
    w.family("kestro_stations", "gauge", "Stations watched.");
    w.sample("kestro_stations", "", std::to_string(n));
    w.family("kestro_web_browsers", "gauge", "Browsers connected to the live overview.");
    w.sample("kestro_web_browsers", "", std::to_string(server.browsers));
    w.family("kestro_web_sent_bytes_total", "counter", "Bytes sent to browsers and scrapers (bodies and messages).");
    w.sample("kestro_web_sent_bytes_total", "", std::to_string(server.bytes_sent));
    return out;
}

}  // namespace web
