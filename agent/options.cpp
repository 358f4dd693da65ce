// Command-line parsing with CLI11. Everything after "--" is the command to run.
#include "agent/options.hpp"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "pc/version.hpp"

namespace agent {
namespace {

constexpr const char* program_name = "kestro-agent";

const char* const description =
    "The remote agent of a Kestro workstation: answers the console's status requests and block\n"
    "reads on IPX socket 87E9h (IPX carried in UDP) from a screen kept in its own emulated PC\n"
    "memory. At start it prints its node address, e.g. [00000000] [7F00000187E9], then a\n"
    "whole menu item line to paste into a menu file, e.g. myhost{[00000000] [7F00000187E9]}\n"
    "(one for each address it answers on when bound to 0.0.0.0).\n\n"
    "SOURCE is one of  --demo | --screen FILE | --vcsa /dev/vcsaN | -- COMMAND ARGS...\n"
    "(COMMAND runs in an 80x25 pseudo-terminal on this terminal), or --scan to list the\n"
    "stations that answer.";

const char* const footer =
    "\nExamples:\n"
    "  kestro-agent --demo                         a changing screen on 127.0.0.1:34793\n"
    "  kestro-agent --demo --mode 12 --port 34794  a generated 640x480 picture\n"
    "  kestro-agent --screen notes.txt             a text file in 80x25 colour\n"
    "  kestro-agent --screen dump.bin --mode 7     a raw 4000-byte monochrome page\n"
    "  kestro-agent --vcsa /dev/vcsa2              a live Linux virtual console\n"
    "  kestro-agent -- htop                        run htop here and serve its screen\n"
    "  kestro-agent --scan --menu stations.men     list the agents on ports 34793-35048\n"
    "  kestro-agent --station-key station.key --authorised-consoles consoles --control -- /bin/sh\n"
    "                                              a shell the listed consoles type into, in sessions\n"
    "  kestro-agent --scan --server 127.0.0.1:2130 list the stations of an IPXNET server\n";

bool is_ipv4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// CLI11's help, with the usage line of a program that takes a source rather than arguments.
class usage_formatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "\nUsage: kestro-agent [options] SOURCE\n";
    }
};

int bad_command_line(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", program_name, message.c_str(), program_name);
    return 2;
}

// The one-line form of a CLI11 complaint.
std::string one_line(std::string message) {
    for (char& c : message)
        if (c == '\n') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return message;
}

}  // namespace

std::optional<std::uint8_t> parse_mode(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.remove_suffix(1);
    unsigned value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || text.size() > 2 || ec != std::errc{} || ptr != end) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
    long long unit = 1;
    if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
        unit = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
        text.remove_suffix(1);
    }
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < 0 || value > 1'000'000) return std::nullopt;
    return std::chrono::seconds(value * unit);
}

namespace {

// What the command line said, as typed, before each option is read into `options`.
struct typed {
    bool demo = false, scan = false, version = false, have_command = false;
    std::string port, mode, network, server, ports;
    std::optional<std::string> address;
    std::vector<std::string> allow;
    std::string lock_limit, hardware_address;
};

// Each step reads one option or checks one rule; a problem is its one-line message.
using problem = std::optional<std::string>;

void declare_sources(CLI::App& app, typed& t, options& out) {
    app.add_flag("--demo", t.demo, "Serve a built-in screen that changes every second (mode 3, or\n--mode)");
    app.add_option("--screen", out.screen_file,
                   "Serve FILE: a text file in 80x25 colour; a PBM image (P4 or P1)\n"
                   "640x350 or 640x480 as mode 10h/12h; or, with --mode, a raw dump of\n"
                   "2000/4000 text or 28000/38400 graphics bytes")
        ->type_name("FILE");
    app.add_option("--vcsa", out.vcsa_device, "Serve a Linux virtual console, read again for every request")
        ->type_name("/dev/vcsaN");
    app.add_option("--mode", t.mode,
                   "Video mode in hexadecimal: of a --screen dump or picture, or of\n"
                   "the demo (0-3, 7, 10-12; any other mode shows nothing)")
        ->type_name("HEX");
}

void declare_network(CLI::App& app, typed& t) {
    app.add_option("--port", t.port,
                   "UDP port of this station (default 34793; 0 = any free port;\n"
                   "through a server: any)")
        ->type_name("N");
    app.add_option("--address", t.address,
                   "Local IPv4 address to bind (default 127.0.0.1; through a server:\n"
                   "0.0.0.0). With --scan: the address whose ports are asked")
        ->type_name("A");
    app.add_option("--network", t.network, "This station's IPX network number, 8 hex digits (default 00000000)")
        ->type_name("HEX");
    app.add_option("--server", t.server,
                   "Join the IPX network of an IPXNET server (as DOS emulators use)\n"
                   "instead of sending straight to each node")
        ->type_name("host:port");
    app.add_option("--allow", t.allow,
                   "Also answer this station: a node (12 hex digits), an IPv4 address\n"
                   "or 'any'. Stations on 127.0.0.0/8 are always answered. Repeatable")
        ->type_name("NODE|IPv4|any");
}

void declare_keys(CLI::App& app, options& out) {
    app.add_option("--station-key", out.station_key_file,
                   "Take secure sessions with this station's key pair in FILE (and\n"
                   "FILE.pub), made there at first start if FILE does not exist\n"
                   "(default: the service's credential $CREDENTIALS_DIRECTORY/station.key,\n"
                   "when there is one)")
        ->type_name("FILE");
    app.add_option("--new-station-key", out.new_station_key_file,
                   "Write a new station key pair into FILE and FILE.pub (FILE must not\n"
                   "exist yet), print its fingerprint, and end (a service's first start\n"
                   "makes its key this way)")
        ->type_name("FILE");
    app.add_option("--authorised-consoles", out.authorised_consoles_file,
                   "With --station-key: the consoles that may open a session, one public\n"
                   "key line each (without it, every console is refused)")
        ->type_name("FILE");
    app.add_flag("--control", out.control,
                 "With --station-key: accept key requests in sessions, typed into the\n"
                 "program or the virtual console served");
    app.add_option("--reboot-command", out.reboot_command,
                   "With --station-key: run CMD (through /bin/sh -c) on a reboot request\n"
                   "in a session; without it reboot requests are refused")
        ->type_name("CMD");
}

void declare_commands(CLI::App& app, typed& t, options& out) {
    app.add_option("--poweroff-command", out.poweroff_command,
                   "With --station-key: run CMD (through /bin/sh -c) on a power off\n"
                   "inside a session; without it power off is refused")
        ->type_name("CMD");
    app.add_option("--lock-limit", t.lock_limit,
                   "The longest a lock lasts unless a console locks again: seconds, or\n"
                   "with s, m or h (default 1h, at most 18h)")
        ->type_name("TIME");
    app.add_option("--hardware-address", t.hardware_address,
                   "The hardware address reported to consoles for wake-on-LAN (default:\n"
                   "the network card's that carries the station's address; none: none)")
        ->type_name("MAC|none");
}

void declare_scan(CLI::App& app, typed& t, options& out) {
    app.add_flag("--scan", t.scan,
                 "List the stations that answer a status request: through --server,\n"
                 "a broadcast; directly, every port of --ports on --address");
    app.add_option("--ports", t.ports,
                   "With --scan in direct mode: the ports to ask (default " + station::ports_text({}) + ")")
        ->type_name("A-B");
    app.add_option("--menu", out.menu_file,
                   "With --scan: write a menu file with one workstation item per\n"
                   "station, and its layout file (the name's last 3 characters\n"
                   "replaced by DEF)")
        ->type_name("FILE");
    app.add_option("--stations", out.stations,
                   "With --demo: serve N demo stations from this one process, on ports\n"
                   "--port .. --port+N-1 (each any free port with --port 0); 1-100")
        ->type_name("N");
    app.add_flag("--force", out.force, "With --scan --menu: overwrite the menu and layout files if they exist");
}

int source_count(const typed& t, const options& out) {
    return t.demo + !out.screen_file.empty() + !out.vcsa_device.empty() + t.have_command + t.scan;
}

// Without --station-key, the station key the service manager passes, when it does: it counts
// as --station-key for the rules below.
void take_station_key_credential(options& out) {
    if (out.station_key_file) return;
    const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
    if (!folder || !*folder) return;
    const std::string file = std::string(folder) + "/" + std::string(station_key_credential);
    if (::access(file.c_str(), F_OK) != 0) return;
    out.station_key_file = file;
    out.station_key_from_credential = true;
}

problem key_rules(const options& out) {
    if (!out.station_key_file) {
        if (out.control) return "--control needs --station-key FILE: key requests must come in secure sessions";
        if (out.reboot_command) return "--reboot-command needs --station-key FILE: reboot requests must come in secure sessions";
        if (out.authorised_consoles_file) return "--authorised-consoles needs --station-key FILE";
    }
    return std::nullopt;
}

problem take_commands(const typed& t, options& out) {
    if (out.poweroff_command && !out.station_key_file)
        return "--poweroff-command needs --station-key FILE: power off must come inside a session";
    if (!t.lock_limit.empty()) {
        const auto limit = parse_duration(t.lock_limit);
        if (!limit || *limit < std::chrono::seconds(1) || *limit > std::chrono::seconds(65535))
            return "--lock-limit " + t.lock_limit + " is not a time from 1s to 18h (e.g. 90, 45m, 2h)";
        out.lock_limit = *limit;
    }
    if (t.hardware_address == "none") {
        out.no_hardware_address = true;
    } else if (!t.hardware_address.empty()) {
        out.hardware_address = station::parse_hardware_address(t.hardware_address);
        if (!out.hardware_address)
            return "--hardware-address " + t.hardware_address + " is not a hardware address like 00:1a:2b:3c:4d:5e";
    }
    return std::nullopt;
}

problem take_source(const typed& t, options& out) {
    const int sources = source_count(t, out);
    if (sources == 0) return "no source given: --demo, --screen FILE, --vcsa DEVICE or -- COMMAND";
    if (sources > 1) return "give only one of --demo, --screen, --vcsa, -- COMMAND and --scan";
    if (t.have_command && out.command.empty()) return "no command after --";
    out.source = t.demo                    ? source_kind::demo
                 : !out.screen_file.empty() ? source_kind::screen
                 : !out.vcsa_device.empty() ? source_kind::vcsa
                 : t.have_command           ? source_kind::program
                                            : source_kind::scan;
    return std::nullopt;
}

problem take_stations(options& out) {
    if (out.stations < 1 || out.stations > 100) return "--stations " + std::to_string(out.stations) + " is not 1-100";
    if (out.stations > 1 && out.source != source_kind::demo) return "--stations goes with --demo";
    return std::nullopt;
}

problem take_mode(const typed& t, options& out) {
    if (t.mode.empty()) return std::nullopt;
    out.mode = parse_mode(t.mode);
    if (!out.mode) return "--mode " + t.mode + " is not a mode number in hexadecimal";
    if (out.source != source_kind::demo && out.source != source_kind::screen) return "--mode goes with --demo or --screen";
    return std::nullopt;
}

problem take_server(const typed& t, options& out) {
    if (t.server.empty()) return std::nullopt;
    std::string host;
    std::uint16_t port = 0;
    if (!ipx::parse_server(t.server, host, port)) return "--server " + t.server + " is not host:port";
    out.network.server_host = host;
    out.network.server_port = port;
    out.network.server_name = "--server";
    return std::nullopt;
}

// The station's own port and address, the defaults depending on whether it joins a server.
problem take_port_and_address(const typed& t, options& out) {
    const bool server_mode = out.network.server_host.has_value();
    out.network.port = server_mode ? 0 : default_port;
    out.network.address = server_mode ? "0.0.0.0" : "127.0.0.1";
    if (!t.port.empty()) {
        const auto port = ipx::parse_port(t.port);
        if (!port) return "--port " + t.port + " is not a port number (0-65535)";
        out.network.port = *port;
    }
    if (t.address && !is_ipv4(*t.address)) return "--address " + *t.address + " is not an IPv4 address";
    return std::nullopt;
}

problem take_network(const typed& t, options& out) {
    if (t.network.empty()) return std::nullopt;
    const auto net = ipx::parse_network(t.network);
    if (!net) return "--network " + t.network + " is not 8 hexadecimal digits";
    out.network.network = *net;
    return std::nullopt;
}

problem take_allow(const typed& t, options& out) {
    for (const std::string& a : t.allow)
        if (!add_allowed(out.allow, a)) return "--allow " + a + " is not a node, an IPv4 address or any";
    return std::nullopt;
}

// --scan: the scanner itself takes any free port; --address, --port and --ports name what it asks.
problem take_scan_targets(const typed& t, options& out) {
    const bool server_mode = out.network.server_host.has_value();
    const std::string asked = t.address.value_or("127.0.0.1");
    in_addr a{};
    inet_pton(AF_INET, asked.c_str(), &a);
    out.scan_targets.host = ntohl(a.s_addr);
    out.network.address = server_mode || asked.rfind("127.", 0) != 0 ? "0.0.0.0" : "127.0.0.1";
    if (!t.port.empty()) out.scan_targets.first_port = out.scan_targets.last_port = out.network.port;
    out.network.port = 0;
    std::string error;
    if (!t.ports.empty() && !station::parse_ports(t.ports, out.scan_targets, error)) return error;
    if (!server_mode && out.scan_targets.first_port == 0) return "--port 0 cannot be asked";
    if (out.menu_file && out.menu_file->size() < 4)
        return "--menu " + *out.menu_file + " is too short a name for its layout file";
    return std::nullopt;
}

// Serving a screen: --address is the one bound; the scan's options have no place.
problem take_serving(const typed& t, options& out) {
    if (t.address) {
        out.network.address = *t.address;
        out.network.address_name = "--address";
    }
    if (!t.ports.empty() || out.menu_file) return "--ports and --menu go with --scan";
    if (out.force) return "--force goes with --scan --menu";
    return std::nullopt;
}

// Everything after the first "--" is the command, untouched by the option parser; the rest goes
// to CLI11, which takes a vector in reverse order.
std::vector<std::string> split_command(int argc, const char* const* argv, typed& t, options& out) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!t.have_command && std::string_view(argv[i]) == "--") {
            t.have_command = true;
            continue;
        }
        (t.have_command ? out.command : args).emplace_back(argv[i]);
    }
    std::reverse(args.begin(), args.end());
    return args;
}

// The steps after the parse, in order: the first problem is the one reported.
problem read_typed(const typed& t, options& out) {
    if (out.new_station_key_file) {
        if (source_count(t, out) > 0 || out.station_key_file)
            return "--new-station-key FILE goes alone: it writes the key pair and ends";
        return std::nullopt;
    }
    take_station_key_credential(out);
    if (problem p = key_rules(out)) return p;
    if (problem p = take_commands(t, out)) return p;
    if (problem p = take_source(t, out)) return p;
    if (problem p = take_stations(out)) return p;
    if (problem p = take_mode(t, out)) return p;
    if (problem p = take_server(t, out)) return p;
    if (problem p = take_port_and_address(t, out)) return p;
    if (problem p = take_network(t, out)) return p;
    if (problem p = take_allow(t, out)) return p;
    return out.source == source_kind::scan ? take_scan_targets(t, out) : take_serving(t, out);
}

}  // namespace

std::optional<int> parse_options(int argc, const char* const* argv, options& out) {
    typed t;
    const std::vector<std::string> args = split_command(argc, argv, t, out);
    CLI::App app{description, program_name};
    app.footer(footer);
    app.formatter(std::make_shared<usage_formatter>());
    app.get_formatter()->column_width(28);
    declare_sources(app, t, out);
    declare_network(app, t);
    declare_keys(app, out);
    declare_commands(app, t, out);
    declare_scan(app, t, out);
    app.add_flag("--version", t.version, "Print the version and exit");
    try {
        app.parse(std::vector<std::string>(args));
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        return bad_command_line(one_line(e.what()));
    }
    if (t.version) {
        std::cout << program_name << " " << pc::version << "\n";
        return 0;
    }
    if (const problem p = read_typed(t, out)) return bad_command_line(*p);
    return std::nullopt;
}

}  // namespace agent
