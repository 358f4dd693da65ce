// The command line and the configuration file, both parsed with CLI11 (the file is its
// "name = value" form, one option a line, # comments).
#include "watch/ui/options.hpp"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "pc/version.hpp"
#include "watch/menu_tree/menu_text.hpp"

namespace watch {
namespace {

constexpr std::array<std::string_view, sort_columns> sort_words{"name",       "menu",       "node", "state", "mode",
                                                                "round-trip", "last-answer"};

void print_error(const std::string& text) {
    // A value read from the configuration file may be anything: nothing of it acts on the terminal.
    std::fprintf(stderr, "kestro-watch: %s\n", printable(text).c_str());
}

// The words an option takes and what each means.
template <typename T>
using words_for = std::vector<std::pair<std::string, T>>;

template <typename T>
CLI::Option* add_word_option(CLI::App& cli, const std::string& name, std::string& word, const words_for<T>& words,
                             const std::string& help, const std::string& type) {
    std::vector<std::string> names;
    for (const auto& [w, value] : words) names.push_back(w);
    return cli.add_option(name, word, help)->check(CLI::IsMember(names))->type_name(type);
}

template <typename T>
void take_word(const std::string& word, const words_for<T>& words, T& out) {
    for (const auto& [w, value] : words)
        if (w == word) out = value;
}

const words_for<thumbnail_choice> thumbnail_words{
    {"auto", thumbnail_choice::automatic}, {"picture", thumbnail_choice::picture}, {"text", thumbnail_choice::text}};
const words_for<theme_choice> theme_words{
    {"auto", theme_choice::automatic}, {"dark", theme_choice::dark}, {"light", theme_choice::light}};

words_for<sort_column> sort_column_words() {
    words_for<sort_column> w;
    for (int i = 0; i < sort_columns; ++i) w.push_back({std::string(sort_words[static_cast<std::size_t>(i)]), static_cast<sort_column>(i)});
    return w;
}

struct word_settings {
    std::string thumbnails, theme, sort;
};

void add_display_options(CLI::App& cli, options& out, word_settings& words) {
    add_word_option(cli, "--thumbnails", words.thumbnails, thumbnail_words,
                    "what a tile shows: auto (pictures where the terminal draws sixel, else text screens as text and "
                    "graphics as pictures), picture or text",
                    "KIND");
    add_word_option(cli, "--theme", words.theme, theme_words,
                    "colours for a dark or light terminal background (default auto: as the terminal answers, else dark)",
                    "THEME");
    add_word_option(cli, "--sort", words.sort, sort_column_words(),
                    "the tiles' order: menu (the default, with a heading for each menu), name, node, state, mode, "
                    "round-trip or last-answer",
                    "COLUMN");
    cli.add_flag("--reverse,!--no-reverse", out.reverse, "the tiles in the opposite order");
    cli.add_option("--zoom", out.zoom, "tiles larger (1 to 4) or smaller (-1 to -4) than what fills the terminal")
        ->check(CLI::Range(-4, 4));
    cli.add_flag("--mouse,!--no-mouse", out.mouse,
                 "take clicks and the wheel where the terminal reports them (default on; text is then selected with "
                 "Shift held)");
}

void add_station_options(CLI::App& cli, options& out, std::string& ports) {
    cli.add_flag("--scan", out.scan,
                 "watch the stations that answer a scan instead of those of the menus: through IPX_SERVER a "
                 "broadcast, else every port of --ports on 127.0.0.1");
    cli.add_option("--ports", ports,
                   "with --scan in direct mode: the ports to ask (default " + station::ports_text({}) + ")")
        ->type_name("A-B");
    cli.add_option("--interval", out.interval_s, "seconds between two status requests to a station (default 1)")
        ->check(CLI::Range(shortest_interval_s, longest_interval_s));
    cli.add_flag("--bell,!--no-bell", out.bell, "ring the terminal's bell when a station stops answering");
    cli.add_option("--log", out.log, "append every change of a station's state, with its time, to FILE")
        ->type_name("FILE");
    cli.add_option("--save-dir", out.save_dir, "where saved screens and recordings go (default: here)");
    cli.add_option("--identity", out.identity_file,
                   "this console's key pair (default: KESTRO_IDENTITY, else ~/.config/kestro/identity when it "
                   "exists): stations that take it are watched and controlled inside secure sessions")
        ->type_name("FILE");
    cli.add_flag("--new-identity", out.new_identity,
                 "write a new key pair for this console (to KESTRO_IDENTITY, else ~/.config/kestro/identity, and "
                 "the same with .pub), show its public key and fingerprint, and end")
        ->configurable(false);
}

// --send and what goes with it: never from the configuration file.
void add_send_options(CLI::App& cli, options& out) {
    cli.add_option("--send", out.send,
                   "give one command to stations and end, without the full screen: message TEXT, lock, unlock, "
                   "wake, poweroff or reboot, then the stations (names from the menus, or addresses as menus "
                   "write them); one line per station, exit code 1 if any did not take it")
        ->type_name("COMMAND")
        ->configurable(false);
    cli.add_option("--menu", out.send_menus, "with --send: a menu file the stations' names come from (default: kstmenu1.men)")
        ->type_name("FILE")
        ->configurable(false);
    cli.add_option("--notice", out.notice, "with --send lock: the text the lock's notice shows (default: the station's own)")
        ->type_name("TEXT")
        ->configurable(false);
}

// CLI11 reads a word in brackets as a list ("[a,b]"), and a station's address is written
// "[00000000] [7F00000187E9]": such words are marked before the parse, and unmarked after.
constexpr char bracket_mark = '\x1F';

std::vector<std::string> marked_words(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = argc - 1; i >= 1; --i) {  // CLI11 takes them last first
        std::string w = argv[i];
        if (!w.empty() && w.front() == '[' && w.back() == ']') w.insert(w.begin(), bracket_mark);
        words.push_back(std::move(w));
    }
    return words;
}

void unmark(std::string& w) {
    if (!w.empty() && w.front() == bracket_mark) w.erase(w.begin());
}
void unmark(std::optional<std::string>& w) {
    if (w) unmark(*w);
}
void unmark(std::vector<std::string>& words) {
    for (std::string& w : words) unmark(w);
}

// Every word of the command line the parse keeps, as it was typed.
void unmark_all(options& out) {
    unmark(out.menus);
    unmark(out.send_menus);
    unmark(out.send);
    unmark(out.notice);
    unmark(out.identity_file);
    std::string dir = out.save_dir.string();
    unmark(dir);
    out.save_dir = dir;
}

// With --send the words after the options are the command's: its text and its stations.
std::optional<int> take_send(options& out) {
    if (!out.send) {
        if (out.send_menus.empty() && !out.notice) return std::nullopt;
        print_error("--menu and --notice go with --send");
        return 2;
    }
    out.send_arguments = std::move(out.menus);
    out.menus.clear();
    if (!out.scan) return std::nullopt;
    print_error("--send takes stations from the menus, not --scan");
    return 2;
}

}  // namespace

std::string_view sort_word(sort_column c) { return sort_words[static_cast<std::size_t>(c)]; }

std::filesystem::path default_config_file() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::filesystem::path(x) / "kestro" / "watch.conf";
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".config" / "kestro" / "watch.conf";
    return {};
}

std::optional<int> parse_options(int argc, const char* const* argv, options& out) {
    CLI::App cli("kestro-watch: the live overview of the stations of a Kestro menu tree", "kestro-watch");
    cli.set_version_flag("--version", "kestro-watch " + std::string(pc::version));
    std::string ports;
    word_settings words;
    add_station_options(cli, out, ports);
    add_display_options(cli, out, words);
    add_send_options(cli, out);
    cli.allow_config_extras(CLI::config_extras_mode::error);
    cli.set_config("--config", default_config_file().string(),
                   "read settings from FILE (default: $XDG_CONFIG_HOME/kestro/watch.conf, else "
                   "~/.config/kestro/watch.conf); a setting is an option's name without the dashes, as in "
                   "\"interval = 2\"")
        ->type_name("FILE");
    cli.add_option("menus", out.menus, "menu files to take the stations from (default: kstmenu1.men)")
        ->configurable(false);
    cli.footer(
        "Tiles: arrow keys, PgUp/PgDn, Home/End or the mouse select a station; Enter or a double click shows it\n"
        "full size, l the list. Ctrl+] takes control; m marks, a marks all, R reboots after a confirmation;\n"
        "M writes a message, L locks, U unlocks, P switches off, W wakes (the marked, or the selected one);\n"
        "f filters by state, s sorts, + and - zoom, t switches thumbnails, ? shows every key, q leaves.\n"
        "The IPX settings are the console's (IPX_SERVER, IPX_NETWORK...).");
    try {
        cli.parse(marked_words(argc, argv));
        unmark_all(out);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ConfigError& e) {
        print_error("the configuration file: " + std::string(e.what()) + " (man kestro-watch lists the settings)");
        return 2;
    } catch (const CLI::ParseError& e) {
        print_error(std::string(e.what()) + " (kestro-watch --help lists the options)");
        return 2;
    }
    out.given.sort = cli.count("--sort") > 0;
    out.given.reverse = cli.count("--reverse") > 0;
    out.given.zoom = cli.count("--zoom") > 0;
    out.given.thumbnails = cli.count("--thumbnails") > 0;
    take_word(words.thumbnails, thumbnail_words, out.thumbnails);
    take_word(words.theme, theme_words, out.theme);
    take_word(words.sort, sort_column_words(), out.sort);
    if (const auto code = take_send(out)) return code;
    if (out.scan && !out.menus.empty()) {
        print_error("--scan takes no menu files");
        return 2;
    }
    if (!ports.empty()) {
        std::string error;
        if (!out.scan) error = "--ports goes with --scan";
        else station::parse_ports(ports, out.scan_targets, error);
        if (!error.empty()) {
            print_error(error);
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace watch
