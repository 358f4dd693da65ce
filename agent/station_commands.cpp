// Messages, locks and power off: the decisions, the box shown, the log lines.
#include "agent/station_commands.hpp"

#include "agent/reboot_command.hpp"
#include "pc/memory.hpp"
#include "station/answer.hpp"
#include "station/record.hpp"

namespace agent {
namespace {

using station::record_size;

std::uint16_t word_at(std::span<const std::uint8_t> r, std::size_t at) { return station::record_word(r, at); }

// The request's text, when its length is what its record says and the text keeps the limits.
std::optional<std::string> text_of(std::span<const std::uint8_t> request) {
    const std::size_t n = word_at(request, station::record_at::quantity);
    if (request.size() != record_size + n || n > station::longest_text) return std::nullopt;
    std::string text(request.begin() + record_size, request.end());
    if (!station::text_problem(text).empty()) return std::nullopt;
    return text;
}

// The first line of a text, as the log shows it: printable, and short.
std::string quoted(const std::string& text) {
    std::string first = station::text_lines(text).empty() ? std::string() : station::text_lines(text).front();
    if (first.size() > 40) first = first.substr(0, 37) + "...";
    for (char& c : first)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return "\"" + first + "\"";
}

std::string duration_words(pc::duration d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    if (s % 3600 == 0) return std::to_string(s / 3600) + " h";
    if (s % 60 == 0) return std::to_string(s / 60) + " min";
    return std::to_string(s) + " s";
}

}  // namespace

bool station_commands::handles(std::uint8_t command) {
    return command == station::command_message || command == station::command_lock ||
           command == station::command_unlock || command == station::command_power_off;
}

station::station_state station_commands::state() const {
    return {lock_.has_value(), message_.has_value() && !lock_ && screen_.shows_text()};
}

std::vector<std::uint8_t> station_commands::status_data() const {
    if (!settings_.hardware) return {};
    return {settings_.hardware->begin(), settings_.hardware->end()};
}

std::vector<std::uint8_t> station_commands::reply(std::uint8_t code, std::uint16_t word) const {
    station::record_bytes r =
        station::encode_reply(station::encode_request({code, 0, word, 0, 0}), station::screen_of(pc::memory()));
    r[station::state_at] = station::state_byte(state());
    return {r.begin(), r.end()};
}

std::vector<std::uint8_t> station_commands::refuse(std::uint8_t reason, const std::string& what,
                                                   const console_identity& who, const std::string& why) const {
    log_command(what, &who, "refused: " + why);
    std::vector<std::uint8_t> r = reply(station::command_refused);
    r[2] = reason;
    return r;
}

std::vector<std::uint8_t> station_commands::answer(const console_identity& who, std::span<const std::uint8_t> request,
                                                   pc::duration now) {
    if (request.size() < record_size) return refuse(station::reason_malformed, "a command", who, "cut short");
    switch (request[0]) {
    case station::command_message: return take_message(who, request);
    case station::command_lock: return take_lock(who, request, now);
    case station::command_unlock:
        if (request.size() != record_size) return refuse(station::reason_malformed, "unlock", who, "malformed");
        return take_unlock(who);
    case station::command_power_off:
        if (request.size() != record_size) return refuse(station::reason_malformed, "power off", who, "malformed");
        return take_power_off(who);
    default: return refuse(station::reason_unknown_command, "a command", who, "unknown");
    }
}

std::vector<std::uint8_t> station_commands::take_message(const console_identity& who, std::span<const std::uint8_t> request) {
    const std::uint16_t number = word_at(request, station::record_at::offset);
    const std::string what = "message " + std::to_string(number);
    const auto text = text_of(request);
    if (!text) return refuse(station::reason_malformed, what, who, "its text is past the limits or its length wrong");
    if (text->empty()) {
        if (message_) log_command("message " + std::to_string(message_->number), &who, "withdrawn");
        message_.reset();
        show();
        return reply(station::command_message, number);
    }
    if (!screen_.shows_text()) return refuse(station::reason_graphics_mode, what, who, "the screen is in a graphics mode");
    // The same message again (its reply was lost, and the console asked again) changes nothing.
    if (!message_ || message_->number != number || message_->text != *text) {
        message_ = message{number, *text};
        log_command(what, &who, (lock_ ? "kept until the lock ends: " : "shown: ") + quoted(*text));
        show();
    }
    return reply(station::command_message, number);
}

std::vector<std::uint8_t> station_commands::take_lock(const console_identity& who, std::span<const std::uint8_t> request,
                                                      pc::duration now) {
    const auto text = text_of(request);
    if (!text) return refuse(station::reason_malformed, "lock", who, "its notice is past the limits or its length wrong");
    const bool renewed = lock_.has_value();
    if (!renewed) {
        std::string why;
        if (!screen_.ignore_station_keyboard(true, why))
            return refuse(station::reason_keyboard_not_lockable, "lock", who, why);
    }
    lock_ = lock{*text, now + settings_.lock_limit};
    log_command("lock", &who,
                std::string(renewed ? "renewed" : "locked") + ", ends by itself in " + duration_words(settings_.lock_limit) +
                    (screen_.shows_text() ? "" : " (no notice: the screen is in a graphics mode)"));
    show();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settings_.lock_limit).count();
    std::vector<std::uint8_t> r = reply(station::command_lock);
    station::put_record_word(r, station::lock_seconds_at, static_cast<std::uint16_t>(std::min<long long>(seconds, 65535)));
    return r;
}

std::vector<std::uint8_t> station_commands::take_unlock(const console_identity& who) {
    if (!lock_) {
        log_command("unlock", &who, "was not locked");
    } else {
        end_lock();
        log_command("unlock", &who, "unlocked");
    }
    show();
    return reply(station::command_unlock);
}

std::vector<std::uint8_t> station_commands::take_power_off(const console_identity& who) {
    if (!settings_.power_off_command)
        return refuse(station::reason_not_enabled, "power off", who, "no --poweroff-command was given");
    std::string error;
    if (!start_station_command(*settings_.power_off_command, "power off", error))
        return refuse(station::reason_not_enabled, "power off", who, error);
    log_command("power off", &who, "running " + *settings_.power_off_command);
    return reply(station::command_power_off);
}

void station_commands::end_lock() {
    std::string why;
    screen_.ignore_station_keyboard(false, why);
    lock_.reset();
}

void station_commands::tick(pc::duration now) {
    if (lock_ && now >= lock_->until) {
        end_lock();
        log_command("lock", nullptr, "ended by itself: its time limit (" + duration_words(settings_.lock_limit) + ") ran out");
        show();
    }
    if (message_ && !lock_ && screen_.take_station_key()) {
        log_command("message " + std::to_string(message_->number), nullptr, "taken away by a key at the station");
        message_.reset();
        show();
    }
    screen_.tend();
}

void station_commands::show() {
    if (lock_) {
        screen_.cover_station(cover{cover::kind::lock, station::text_lines(lock_->text), false});
    } else if (message_) {
        screen_.cover_station(cover{cover::kind::message, station::text_lines(message_->text), screen_.station_keys_seen()});
    } else {
        screen_.cover_station(std::nullopt);
    }
}

}  // namespace agent
