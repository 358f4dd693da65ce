// The command line, parsed with CLI11.
#include "watch/ui/options.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "pc/version.hpp"

namespace watch {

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
    cli.add_option("menus", out.menus, "menu files to take the stations from (default: kstmenu1.men)");
    cli.footer(
        "Keys: arrow keys move, Enter views a station full size, t switches thumbnails, l lists the stations,\n"
        "? shows every key, q or Escape leaves. The IPX settings are the console's (IPX_SERVER, IPX_NETWORK...).");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "kestro-watch: %s (kestro-watch --help lists the options)\n", e.what());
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
