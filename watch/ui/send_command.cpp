// Reading the command line's stations, giving the command, waiting for the answers.
#include "watch/ui/send_command.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "pc/host.hpp"
#include "pc/text_encoding.hpp"
#include "station/ipx_client.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/commands.hpp"
#include "watch/stations/hardware_book.hpp"
#include "watch/stations/identity_setting.hpp"

namespace watch {
namespace {

constexpr std::string_view top_menu = "kstmenu1.men";

int usage(const std::string& message) {
    std::fprintf(stderr, "kestro-watch: %s\n", message.c_str());
    return 2;
}

// Words from a file or the command line, made safe to print: no control character of any kind.
std::string printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1) {
            out += '?';
            if (c1) ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool same_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The station a command-line word names: an address as menus write it, else a name (or alias)
// of the menus, exactly or without regard to ASCII case. Nothing, with the reason, otherwise.
std::optional<menu_station> station_named(const std::string& word, const menu_tree& tree, std::string& why) {
    if (station::names_station(word)) {
        const station::address a = station::parse_address(word);
        for (const menu_station& s : tree.stations)
            if (s.address == a) return s;
        return menu_station{station::address_text(a), "", a, {}, station::hardware_address_in(word)};
    }
    for (const bool exact : {true, false}) {
        std::vector<const menu_station*> found;
        for (const menu_station& s : tree.stations) {
            const auto named = [&](const std::string& n) { return exact ? n == word : same_ascii_case(n, word); };
            if (named(s.name) || std::any_of(s.aliases.begin(), s.aliases.end(), named)) found.push_back(&s);
        }
        if (found.size() == 1) return *found.front();
        if (found.size() > 1) {
            why = "\"" + printable(word) + "\" names " + std::to_string(found.size()) + " stations:";
            for (const menu_station* s : found) why += " " + station::address_text(s->address);
            why += "; give the address instead";
            return std::nullopt;
        }
    }
    why = "no station named \"" + printable(word) + "\" in the menus";
    return std::nullopt;
}

struct wanted {
    station_command command;
    std::string text;  // code page 437
    std::vector<std::string> stations;
};

// The command, its text and its stations from the command line; nothing, with the reason.
std::optional<wanted> read_command(const options& o, std::string& why) {
    const auto command = command_named(*o.send);
    if (!command) {
        why = "--send " + printable(*o.send) + ": not a command (message, lock, unlock, wake, poweroff or reboot)";
        return std::nullopt;
    }
    wanted w{*command, {}, o.send_arguments};
    std::string text;
    if (*command == station_command::message) {
        if (w.stations.empty()) {
            why = "--send message needs its text, then the stations";
            return std::nullopt;
        }
        text = w.stations.front();
        w.stations.erase(w.stations.begin());
        if (text.empty()) w.command = station_command::withdraw;  // "": the message shown goes
    }
    if (o.notice) {
        if (*command != station_command::lock) {
            why = "--notice goes with --send lock";
            return std::nullopt;
        }
        text = *o.notice;
    }
    w.text = pc::to_cp437(text, pc::encoding_of(text));
    if (const std::string problem = station::text_problem(w.text); !problem.empty()) {
        why = "the text is " + problem;
        return std::nullopt;
    }
    if (w.stations.empty()) why = "--send " + *o.send + " needs one or more stations";
    return w.stations.empty() ? std::nullopt : std::optional(w);
}

}  // namespace

int run_send(const options& o) {
    std::string why;
    const std::optional<wanted> w = read_command(o, why);
    if (!w) return usage(why);
    console_identity identity;
    if (!identity_for_watch(o.identity_file, identity, why)) return usage(why);
    if (!identity.keys && w->command != station_command::wake)
        return usage("--send " + *o.send + " goes inside a secure session: it needs this console's identity "
                     "(kestro-watch --new-identity makes one, or --identity FILE)");

    std::vector<std::string> menus = o.send_menus;
    if (menus.empty()) menus.emplace_back(top_menu);
    const menu_tree tree = walk_menus(menus);
    std::vector<menu_station> stations;
    for (const std::string& word : w->stations) {
        auto s = station_named(word, tree, why);
        if (!s) {
            for (const std::string& p : tree.problems) std::fprintf(stderr, "kestro-watch: %s\n", printable(p).c_str());
            return usage(why);
        }
        const bool again = std::any_of(stations.begin(), stations.end(), [&](const menu_station& m) { return m.address == s->address; });
        if (!again) stations.push_back(std::move(*s));
    }

    const auto settings = ipx::settings_from_environment(why);
    if (!settings) return usage(why);
    auto socket = station::ipx_client::open(*settings, station::console_socket, why, station::console_sizes);
    if (!socket) {
        std::fprintf(stderr, "kestro-watch: %s\n", why.c_str());
        return 1;
    }
    std::vector<station::address> addresses;
    for (const menu_station& s : stations) addresses.push_back(s.address);
    poller polls(*socket, addresses);
    if (identity.keys && w->command != station_command::wake)
        polls.use_sessions(*identity.keys, [&](std::size_t i, const noise::key& k, std::string& detail) {
            return station_key_trusted(identity.known.get(), addresses[i], k, detail);
        });
    station_hardware hardware(polls, menu_hardware(stations));
    command_sender sender(polls, [&](std::size_t i) { return hardware.of(i); });

    std::vector<std::optional<command_result>> results(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i)
        sender.give(i, w->command, w->text, [&results, i](const command_result& r) { results[i] = r; });
    while (sender.unfinished() > 0) {
        const clock::time_point now = clock::now();
        socket->take_received([&](std::span<const std::uint8_t> p) { polls.take(p, now); });
        polls.run(now);
        sender.run(now);
        const clock::time_point until = std::min(polls.next_run(), now + std::chrono::milliseconds(50));
        pc::serve_events(std::chrono::duration_cast<pc::duration>(std::max(clock::duration::zero(), until - now)));
    }
    hardware.note();  // what the stations reported of their hardware, for waking them later

    bool all_taken = true;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const command_result r = results[i].value_or(command_result{false, "no answer"});
        all_taken = all_taken && r.taken;
        std::printf("%s: %s\n", printable(stations[i].name).c_str(), printable(r.words).c_str());
    }
    return all_taken ? 0 : 1;
}

}  // namespace watch
