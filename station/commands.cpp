// Texts, states, hardware addresses and refusal words of the session commands.
#include "station/commands.hpp"

#include <algorithm>
#include <cctype>

#include "station/record.hpp"

namespace station {
namespace {

std::vector<std::uint8_t> with_text(std::uint8_t command, std::uint16_t offset, std::string_view cp437) {
    const std::uint16_t n = static_cast<std::uint16_t>(std::min(cp437.size(), longest_text));
    const record_bytes r = encode_request({command, plain_marker, offset, 0, n});
    std::vector<std::uint8_t> p;
    p.reserve(record_size + n);
    p.insert(p.end(), r.begin(), r.end());
    p.insert(p.end(), cp437.begin(), cp437.begin() + n);
    return p;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

}  // namespace

std::uint8_t state_byte(const station_state& s) {
    return static_cast<std::uint8_t>((s.locked ? state_locked : 0) | (s.message_shown ? state_message_shown : 0));
}

station_state state_of(std::uint8_t byte) {
    return {(byte & state_locked) != 0, (byte & state_message_shown) != 0};
}

std::vector<std::string> text_lines(std::string_view cp437) {
    std::vector<std::string> lines;
    while (!cp437.empty()) {
        const std::size_t end = cp437.find(static_cast<char>(line_feed));
        lines.emplace_back(cp437.substr(0, end));
        if (end == std::string_view::npos) break;
        cp437.remove_prefix(end + 1);
    }
    return lines;
}

std::string text_problem(std::string_view cp437) {
    if (cp437.size() > longest_text) return "longer than " + std::to_string(longest_text) + " characters";
    const std::vector<std::string> lines = text_lines(cp437);
    if (lines.size() > most_text_lines) return "more than " + std::to_string(most_text_lines) + " lines";
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > longest_text_line)
            return "line " + std::to_string(i + 1) + " is longer than " + std::to_string(longest_text_line) + " characters";
    return {};
}

std::vector<std::uint8_t> message_request(std::uint16_t number, std::string_view cp437) {
    return with_text(command_message, number, cp437);
}

std::vector<std::uint8_t> lock_request(std::string_view cp437) { return with_text(command_lock, 0, cp437); }

std::optional<hardware_address> parse_hardware_address(std::string_view text) {
    // Six pairs of hex digits with one separator between them, the same one throughout.
    if (text.size() != 17) return std::nullopt;
    const char separator = text[2];
    if (separator != ':' && separator != '-') return std::nullopt;
    hardware_address a{};
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int high = hex_digit(text[3 * i]), low = hex_digit(text[3 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        if (i + 1 < a.size() && text[3 * i + 2] != separator) return std::nullopt;
        a[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (a == hardware_address{}) return std::nullopt;
    return a;
}

std::string hardware_address_text(const hardware_address& a) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) s += ':';
        s += digits[a[i] >> 4];
        s += digits[a[i] & 15];
    }
    return s;
}

std::optional<hardware_address> hardware_address_in(std::string_view hidden_text) {
    // After the 25 characters of "[network] [node]": the console reads none of them.
    constexpr std::size_t after_address = 25;
    if (hidden_text.size() <= after_address) return std::nullopt;
    const std::size_t at = hidden_text.find(hardware_address_word, after_address);
    if (at == std::string_view::npos) return std::nullopt;
    return parse_hardware_address(hidden_text.substr(at + hardware_address_word.size(), 17));
}

status_extras status_extras_of(std::span<const std::uint8_t> reply) {
    status_extras e;
    if (reply.size() < record_size) return e;
    e.state = state_of(reply[state_at]);
    if (reply.size() >= record_size + hardware_address_size) {
        hardware_address a;
        std::copy_n(reply.begin() + record_size, a.size(), a.begin());
        if (a != hardware_address{}) e.hardware = a;
    }
    return e;
}

std::string refusal_words(std::uint8_t reason) {
    switch (reason) {
    case reason_not_enabled: return "not enabled";
    case reason_no_keyboard: return "no keyboard here";
    case reason_busy: return "busy";
    case reason_unknown_command: return "not known to this station's agent";
    case reason_malformed: return "malformed";
    case reason_not_authorised: return "this console is not authorised";
    case reason_graphics_mode: return "the screen is in a graphics mode";
    case reason_keyboard_not_lockable: return "its keyboard cannot be switched off";
    case reason_no_power_off: return "no power management to switch off with";
    default: return "refused";
    }
}

}  // namespace station
