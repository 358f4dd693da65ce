// The command line, parsed with CLI11.
#include "watch/ui/options.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "pc/version.hpp"

namespace watch {
namespace {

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

// Every word the parse keeps, as it was typed.
void unmark_all(options& out) {
    unmark(out.menus);
    unmark(out.send_menus);
    unmark(out.send);
    unmark(out.notice);
    unmark(out.key_file);
    unmark(out.identity_file);
    std::string dir = out.save_dir.string();
    unmark(dir);
    out.save_dir = dir;
}

}  // namespace

std::optional<int> parse_options(int argc, const char* const* argv, options& out) {
    CLI::App cli("kestro-watch: the live overview of the stations of a Kestro menu tree", "kestro-watch");
    cli.set_version_flag("--version", "kestro-watch " + std::string(pc::version));
    cli.add_flag("--scan", out.scan,
                 "watch the stations that answer a scan instead of those of the menus: through IPX_SERVER a "
                 "broadcast, else every port of --ports on 127.0.0.1");
    std::string ports;
    cli.add_option("--ports", ports,
                   "with --scan in direct mode: the ports to ask (default " + station::ports_text({}) + ")")
        ->type_name("A-B");
    cli.add_option("--interval", out.interval_s, "seconds between two status requests to a station (default 1)")
        ->check(CLI::Range(shortest_interval_s, longest_interval_s));
    cli.add_option("--save-dir", out.save_dir, "where saved screens and recordings go (default: here)");
    cli.add_option("--key", out.key_file,
                   "sign every request with the key in FILE (default: KESTRO_KEY_FILE); needed to take control "
                   "of a station and to reboot it")
        ->type_name("FILE");
    cli.add_option("--identity", out.identity_file,
                   "this console's key pair (default: KESTRO_IDENTITY, else ~/.config/kestro/identity when it "
                   "exists): stations that take it are watched and controlled inside secure sessions")
        ->type_name("FILE");
    cli.add_flag("--new-identity", out.new_identity,
                 "write a new key pair for this console (to KESTRO_IDENTITY, else ~/.config/kestro/identity, and "
                 "the same with .pub), show its public key and fingerprint, and end");
    cli.add_option("--send", out.send,
                   "give one command to stations and end, without the full screen: message TEXT, lock, unlock, "
                   "wake, poweroff or reboot, then the stations (names from the menus, or addresses as menus "
                   "write them); one line per station, exit code 1 if any did not take it")
        ->type_name("COMMAND");
    cli.add_option("--menu", out.send_menus, "with --send: a menu file the stations' names come from (default: kstmenu1.men)")
        ->type_name("FILE");
    cli.add_option("--notice", out.notice, "with --send lock: the text the lock's notice shows (default: the station's own)")
        ->type_name("TEXT");
    cli.add_option("menus", out.menus, "menu files to take the stations from (default: kstmenu1.men)");
    cli.footer(
        "Keys: arrow keys move, Enter views a station full size, t switches thumbnails, l lists the stations,\n"
        "? shows every key, q or Escape leaves. The IPX settings are the console's (IPX_SERVER, IPX_NETWORK...).");
    try {
        cli.parse(marked_words(argc, argv));
        unmark_all(out);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "kestro-watch: %s (kestro-watch --help lists the options)\n", e.what());
        return 2;
    }
    if (out.send) {
        // The positional words are the command's: its text and its stations.
        out.send_arguments = std::move(out.menus);
        out.menus.clear();
        if (out.scan) {
            std::fputs("kestro-watch: --send takes stations from the menus, not --scan\n", stderr);
            return 2;
        }
    } else if (!out.send_menus.empty() || out.notice) {
        std::fputs("kestro-watch: --menu and --notice go with --send\n", stderr);
        return 2;
    }
    if (out.scan && !out.menus.empty()) {
        std::fputs("kestro-watch: --scan takes no menu files\n", stderr);
        return 2;
    }
    if (!ports.empty()) {
        std::string error;
        if (!out.scan) error = "--ports goes with --scan";
        else station::parse_ports(ports, out.scan_targets, error);
        if (!error.empty()) {
            std::fprintf(stderr, "kestro-watch: %s\n", error.c_str());
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace watch
