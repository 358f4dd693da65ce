// Probes, runs of keys and their acknowledgements, reboots.
#include "watch/stations/control.hpp"

#include <random>

#include "station/record.hpp"
#include "station/screen_changes.hpp"

namespace watch {
namespace {

constexpr std::size_t record_at = ipx::header_size;

std::uint16_t acknowledged(std::span<const std::uint8_t> reply) {
    return static_cast<std::uint16_t>(reply[record_at + 2] | reply[record_at + 3] << 8);
}

bool refused(std::span<const std::uint8_t> reply) { return reply[record_at] == station::command_refused; }

std::uint16_t fresh_sequence() {
    static std::mt19937 random{std::random_device{}()};
    return static_cast<std::uint16_t>(random());
}

}  // namespace

std::string refusal_words(std::uint8_t reason) {
    switch (reason) {
        case 1: return "not enabled";
        case 2: return "no keyboard here";
        case 3: return "busy";
        default: return "refused";
    }
}

station_controls::station_controls(poller& polls) : polls_(polls), stations_(polls.size()) {}

void station_controls::take(std::size_t i) {
    controlled& s = stations_[i];
    s = {};
    s.generation = stations_[i].generation + 1;
    s.state = control_state::asking;
    s.probe = fresh_sequence();
    s.progress = now_;
    send_probe(i);
}

void station_controls::give_back(std::size_t i) {
    controlled& s = stations_[i];
    const std::uint64_t next = s.generation + 1;
    s = {};
    s.generation = next;
    polls_.set_fast_refresh(i, std::nullopt);
}

void station_controls::type(std::size_t i, station::key_press k) {
    controlled& s = stations_[i];
    s.dropped = 0;
    if (s.state == control_state::in_control) {
        if (s.keys->behind() == 0) s.progress = now_;
        s.keys->push(k);
        if (!s.out) send_keys(i);
    } else if (s.state == control_state::asking) {
        if (s.early.empty()) s.progress = now_;
        s.early.push_back(k);
    }
}

void station_controls::drop_keys(std::size_t i) {
    controlled& s = stations_[i];
    const std::size_t lost = s.keys ? s.keys->behind() : s.early.size();
    // Some of them may have reached the station with their acknowledgement lost: a fresh probe
    // numbers what comes next anew, so nothing dropped is taken for later keys.
    const std::uint64_t next = s.generation + 1;
    const std::size_t dropped_before = s.dropped;
    polls_.drop_queued_keys(i);
    s = {};
    s.generation = next;
    s.state = control_state::asking;
    s.probe = fresh_sequence();
    s.progress = now_;
    s.dropped = dropped_before + lost;
}

void station_controls::run(clock::time_point now) {
    now_ = now;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        controlled& s = stations_[i];
        const std::size_t waiting = s.keys ? s.keys->behind() : s.early.size();
        if ((s.state == control_state::in_control || s.state == control_state::asking) && waiting > 0 &&
            now - s.progress > drop_after)
            drop_keys(i);
        if (s.out) continue;
        if (s.state == control_state::asking) send_probe(i);
        else if (s.state == control_state::in_control && s.keys->behind() > 0) send_keys(i);
    }
}

bool station_controls::behind(std::size_t i, clock::time_point now) const {
    const controlled& s = stations_[i];
    const std::size_t waiting = s.keys ? s.keys->behind() : s.early.size();
    return waiting > 0 && now - s.progress > behind_after;
}

std::string station_controls::words(std::size_t i, clock::time_point now) const {
    const controlled& s = stations_[i];
    switch (s.state) {
        case control_state::off: {
            const station_status& st = polls_.status(i);
            if (st.session == session_problem::not_authorised) return "not authorised: this console's key is not in its list";
            if (st.session == session_problem::key_changed) return "STATION KEY CHANGED: " + st.session_detail;
            return {};
        }
        case control_state::asking:
            if (s.dropped) return "NOT ANSWERING: " + std::to_string(s.dropped) + " keys dropped, asking for control again";
            return s.early.empty() ? "asking for control" : "asking for control, " + std::to_string(s.early.size()) + " keys wait";
        case control_state::refused: return "control refused: " + s.refusal;
        case control_state::in_control:
            if (s.dropped) return "in control again; " + std::to_string(s.dropped) + " keys were dropped (not answering)";
            if (behind(i, now)) return "BEHIND: " + std::to_string(s.keys->behind()) + " keys not taken";
            return "in control";
    }
    return {};
}

void station_controls::send_probe(std::size_t i) {
    controlled& s = stations_[i];
    station::request r;
    r.command = station::command_keys;
    r.offset = s.probe;
    s.out = true;
    const std::uint64_t generation = s.generation;
    polls_.queue_request(i, r, probe_wait, [this, i, generation](std::span<const std::uint8_t> reply) {
        on_probe(i, generation, reply);
    });
}

void station_controls::on_probe(std::size_t i, std::uint64_t generation, std::span<const std::uint8_t> reply) {
    controlled& s = stations_[i];
    if (generation != s.generation) return;
    s.out = false;
    if (reply.empty()) return;  // no answer: asked again on the next turn
    if (refused(reply)) {
        s.state = control_state::refused;
        s.refusal = refusal_words(reply[record_at + 2]);
        return;
    }
    if (acknowledged(reply) != s.probe) return;
    s.state = control_state::in_control;
    s.keys.emplace(s.probe);
    for (const station::key_press& k : s.early) s.keys->push(k);
    s.early.clear();
    s.progress = now_;
    polls_.set_fast_refresh(i, std::chrono::milliseconds(40));
    if (s.keys->behind() > 0) send_keys(i);
}

void station_controls::send_keys(std::size_t i) {
    controlled& s = stations_[i];
    const station::key_outbox::run run = s.keys->next_run();
    station::request r;
    r.command = station::command_keys;
    r.offset = run.first;
    r.keys.assign(run.keys.begin(), run.keys.begin() + run.count);
    s.out = true;
    const std::uint64_t generation = s.generation;
    polls_.queue_request(i, r, key_wait, [this, i, generation](std::span<const std::uint8_t> reply) {
        on_keys(i, generation, reply);
    });
}

void station_controls::on_keys(std::size_t i, std::uint64_t generation, std::span<const std::uint8_t> reply) {
    controlled& s = stations_[i];
    if (generation != s.generation) return;
    s.out = false;
    if (reply.empty()) return;  // lost: the same keys go again
    if (refused(reply)) {
        s.state = control_state::refused;
        s.refusal = refusal_words(reply[record_at + 2]);
        s.keys.reset();
        return;
    }
    const std::size_t before = s.keys->behind();
    s.keys->acknowledge(acknowledged(reply));
    if (s.keys->behind() < before) {
        s.progress = now_;
        // The echo: sent by the station as soon as it shows where it says it will, else read
        // at once and again until it shows.
        const std::chrono::milliseconds promised = station::changes_promised(station::record_of(reply));
        if (promised.count() > 0) polls_.changes_sent_until(i, now_ + promised);
        else polls_.refresh_until_changed(i);
    }
    if (s.keys->behind() > 0) send_keys(i);
}

void station_controls::reboot(std::size_t i, std::function<void(std::string)> done) {
    station::request r;
    r.command = station::command_reboot;
    polls_.queue_request(i, r, std::chrono::seconds(1), [done](std::span<const std::uint8_t> reply) {
        if (reply.empty()) return done("no answer to the reboot request");
        if (refused(reply)) return done("reboot refused: " + refusal_words(reply[record_at + 2]));
        done("reboot request accepted");
    });
}

}  // namespace watch
