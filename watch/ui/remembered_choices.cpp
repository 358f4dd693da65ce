// The state file: "name = value" lines, as the configuration file writes settings.
#include "watch/ui/remembered_choices.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace watch {
namespace {

constexpr std::array<std::string_view, 3> thumbnail_words{"auto", "picture", "text"};
constexpr std::array<std::string_view, state_filters> filter_words{"all", "answering", "silent",
                                                                   "no-route", "in-control", "marked"};

template <typename T, std::size_t N>
std::optional<T> from_word(std::string_view w, const std::array<std::string_view, N>& words) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == w) return static_cast<T>(i);
    return std::nullopt;
}

std::optional<sort_column> sort_from_word(std::string_view w) {
    for (int i = 0; i < sort_columns; ++i)
        if (sort_word(static_cast<sort_column>(i)) == w) return static_cast<sort_column>(i);
    return std::nullopt;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One "name = value" line into `c`; false when it is not one of ours.
bool take_line(std::string_view name, std::string_view value, choices& c) {
    if (name == "sort") return (c.sort = sort_from_word(value)).has_value();
    if (name == "thumbnails") return (c.thumbnails = from_word<thumbnail_choice>(value, thumbnail_words)).has_value();
    if (name == "filter") return (c.state = from_word<state_filter>(value, filter_words)).has_value();
    if (name == "reverse") {
        if (value != "true" && value != "false") return false;
        c.reverse = value == "true";
        return true;
    }
    if (name == "zoom") {
        if (value.empty() || value.size() > 2) return false;
        const std::string v(value);
        char* end = nullptr;
        const long z = std::strtol(v.c_str(), &end, 10);
        if (*end != '\0' || z < -4 || z > 4) return false;
        c.zoom = static_cast<int>(z);
        return true;
    }
    return false;
}

}  // namespace

std::filesystem::path default_state_file() {
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x == '/') return std::filesystem::path(x) / "kestro" / "watch.state";
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local" / "state" / "kestro" / "watch.state";
    return {};
}

choices read_choices(const std::filesystem::path& file, std::string& problem) {
    const auto unreadable = [&](const std::string& why) {
        problem = "the choices remembered in " + file.string() + " cannot be read (" + why + "): started without them";
        return choices{};
    };
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (ec) return unreadable(ec.message());
    if (status.type() != std::filesystem::file_type::regular) return unreadable("not a file");
    if (std::filesystem::file_size(file, ec) > 64 * 1024) return unreadable("far too large");
    std::ifstream in(file);
    if (!in) return unreadable(std::strerror(errno));
    choices c;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string_view l = trimmed(line);
        if (l.empty() || l.front() == '#') continue;
        const auto eq = l.find('=');
        if (eq == std::string_view::npos || !take_line(trimmed(l.substr(0, eq)), trimmed(l.substr(eq + 1)), c)) {
            problem = "the choices remembered in " + file.string() + " are damaged (line " + std::to_string(number) +
                      "): started without them";
            return {};
        }
    }
    if (in.bad()) return unreadable("a read failed");
    return c;
}

std::string choices_text(const choices& c) {
    std::ostringstream out;
    out << "# kestro-watch's choices made while it ran (sort, zoom...), taken at its next start where the\n"
           "# command line and watch.conf do not say otherwise. Written by kestro-watch: settings go in watch.conf.\n";
    if (c.sort) out << "sort = " << sort_word(*c.sort) << '\n';
    if (c.reverse) out << "reverse = " << (*c.reverse ? "true" : "false") << '\n';
    if (c.zoom) out << "zoom = " << *c.zoom << '\n';
    if (c.thumbnails) out << "thumbnails = " << thumbnail_words[static_cast<std::size_t>(*c.thumbnails)] << '\n';
    if (c.state) out << "filter = " << filter_words[static_cast<std::size_t>(*c.state)] << '\n';
    return out.str();
}

bool write_choices(const std::filesystem::path& file, const choices& c, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
        error = "cannot make " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    const std::filesystem::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << choices_text(c);
        out.close();
        if (!out) {
            error = "cannot write " + part.string();
            std::filesystem::remove(part, ec);
            return false;
        }
    }
    ::chmod(part.c_str(), 0600);
    std::filesystem::rename(part, file, ec);
    if (ec) {
        error = "cannot write " + file.string() + ": " + ec.message();
        std::filesystem::remove(part, ec);
        return false;
    }
    return true;
}

choices starting_choices(const options& o, const choices& remembered) {
    choices c;
    c.sort = o.given.sort || !remembered.sort ? o.sort : *remembered.sort;
    c.reverse = o.given.reverse || !remembered.reverse ? o.reverse : *remembered.reverse;
    c.zoom = o.given.zoom || !remembered.zoom ? o.zoom : *remembered.zoom;
    c.thumbnails = o.given.thumbnails || !remembered.thumbnails ? o.thumbnails : *remembered.thumbnails;
    // The marks and control of the run before are gone: filtering by them would show nothing.
    const state_filter f = remembered.state.value_or(state_filter::all);
    c.state = f == state_filter::marked || f == state_filter::in_control ? state_filter::all : f;
    return c;
}

choices to_remember(const choices& remembered, const choices& at_start, const choices& now) {
    choices out = remembered;
    const auto keep = [](auto& kept, const auto& start, const auto& current) {
        if (current != start) kept = current;
    };
    keep(out.sort, at_start.sort, now.sort);
    keep(out.reverse, at_start.reverse, now.reverse);
    keep(out.zoom, at_start.zoom, now.zoom);
    keep(out.thumbnails, at_start.thumbnails, now.thumbnails);
    keep(out.state, at_start.state, now.state);
    return out;
}

}  // namespace watch
