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
constexpr std::size_t largest_scan = 4096;  // ports a direct-mode scan may ask at once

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
    "  kestro-agent --scan --menu stations.men     list the agents on ports 34793-34812\n"
    "  kestro-agent --new-key station.key          make a key for signed requests\n"
    "  kestro-agent --key station.key --control -- /bin/sh\n"
    "                                              a shell that signed key requests type into\n"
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

bool parse_port_range(std::string_view text, std::uint16_t& first, std::uint16_t& last) {
    const std::size_t dash = text.find('-');
    const auto a = ipx::parse_port(text.substr(0, dash));
    const auto b = dash == std::string_view::npos ? a : ipx::parse_port(text.substr(dash + 1));
    if (!a || !b || *a == 0 || *b < *a) return false;
    first = *a;
    last = *b;
    return true;
}

std::optional<int> parse_options(int argc, const char* const* argv, options& out) {
    // What follows "--" is the command, untouched by the option parser.
    std::vector<std::string> args;
    bool have_command = false;
    for (int i = 1; i < argc; ++i) {
        if (!have_command && std::string_view(argv[i]) == "--") {
            have_command = true;
            continue;
        }
        (have_command ? out.command : args).emplace_back(argv[i]);
    }
    std::reverse(args.begin(), args.end());  // CLI11 takes a vector in reverse order

    CLI::App app{description, program_name};
    app.footer(footer);
    app.formatter(std::make_shared<usage_formatter>());
    app.get_formatter()->column_width(28);

    bool demo = false, scan = false, version = false;
    std::string port_text, mode_text, network_text, server_text, ports_text;
    std::optional<std::string> address;
    std::vector<std::string> allow;
    app.add_flag("--demo", demo, "Serve a built-in screen that changes every second (mode 3, or\n--mode)");
    app.add_option("--screen", out.screen_file,
                   "Serve FILE: a text file in 80x25 colour; a PBM image (P4 or P1)\n"
                   "640x350 or 640x480 as mode 10h/12h; or, with --mode, a raw dump of\n"
                   "2000/4000 text or 28000/38400 graphics bytes")
        ->type_name("FILE");
    app.add_option("--vcsa", out.vcsa_device, "Serve a Linux virtual console, read again for every request")
        ->type_name("/dev/vcsaN");
    app.add_option("--mode", mode_text,
                   "Video mode in hexadecimal: of a --screen dump or picture, or of\n"
                   "the demo (0-3, 7, 10-12; any other mode shows nothing)")
        ->type_name("HEX");
    app.add_option("--port", port_text,
                   "UDP port of this station (default 34793; 0 = any free port;\n"
                   "through a server: any)")
        ->type_name("N");
    app.add_option("--address", address,
                   "Local IPv4 address to bind (default 127.0.0.1; through a server:\n"
                   "0.0.0.0). With --scan: the address whose ports are asked")
        ->type_name("A");
    app.add_option("--network", network_text, "This station's IPX network number, 8 hex digits (default 00000000)")
        ->type_name("HEX");
    app.add_option("--server", server_text,
                   "Join the IPX network of an IPXNET server (as DOS emulators use)\n"
                   "instead of sending straight to each node")
        ->type_name("host:port");
    app.add_option("--allow", allow,
                   "Also answer this station: a node (12 hex digits), an IPv4 address\n"
                   "or 'any'. Stations on 127.0.0.0/8 are always answered. Repeatable")
        ->type_name("NODE|IPv4|any");
    app.add_option("--new-key", out.new_key_file,
                   "Write a new key (32 random bytes, mode 0600) into FILE, which must\n"
                   "not exist yet, and end")
        ->type_name("FILE");
    app.add_option("--key", out.key_file,
                   "Answer signed requests with signed replies, with the key in FILE\n"
                   "(readable by its owner only)")
        ->type_name("FILE");
    app.add_option("--station-key", out.station_key_file,
                   "Take secure sessions with this station's key pair in FILE (and\n"
                   "FILE.pub), made there at first start if FILE does not exist")
        ->type_name("FILE");
    app.add_option("--authorised-consoles", out.authorised_consoles_file,
                   "With --station-key: the consoles that may open a session, one public\n"
                   "key line each (without it, every console is refused)")
        ->type_name("FILE");
    app.add_flag("--control", out.control,
                 "With --key or --station-key: accept key requests, typed into the\n"
                 "program or the virtual console served");
    app.add_flag("--require-key", out.require_key, "With --key: refuse every request that is not signed");
    app.add_option("--reboot-command", out.reboot_command,
                   "With --key: run CMD (through /bin/sh -c) on a signed reboot request;\n"
                   "without it reboot requests are refused")
        ->type_name("CMD");
    app.add_flag("--scan", scan,
                 "List the stations that answer a status request: through --server,\n"
                 "a broadcast; directly, every port of --ports on --address");
    app.add_option("--ports", ports_text, "With --scan in direct mode: the ports to ask (default 34793-34812)")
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
    app.add_flag("--version", version, "Print the version and exit");
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        return bad_command_line(one_line(e.what()));
    }

    if (version) {
        std::cout << program_name << " " << pc::version << "\n";
        return 0;
    }
    const int sources = demo + !out.screen_file.empty() + !out.vcsa_device.empty() + have_command + scan;
    if (out.new_key_file) {
        if (sources > 0 || out.key_file) return bad_command_line("--new-key FILE goes alone: it writes the key and ends");
        return std::nullopt;
    }
    if (!out.key_file && !out.station_key_file) {
        if (out.control) return bad_command_line("--control needs --station-key FILE (or --key FILE): key requests must be authenticated");
        if (out.reboot_command)
            return bad_command_line("--reboot-command needs --station-key FILE (or --key FILE): reboot requests must be authenticated");
    }
    if (!out.key_file && out.require_key) return bad_command_line("--require-key needs --key FILE");
    if (out.authorised_consoles_file && !out.station_key_file)
        return bad_command_line("--authorised-consoles needs --station-key FILE");
    if (sources == 0) return bad_command_line("no source given: --demo, --screen FILE, --vcsa DEVICE or -- COMMAND");
    if (sources > 1) return bad_command_line("give only one of --demo, --screen, --vcsa, -- COMMAND and --scan");
    if (have_command && out.command.empty()) return bad_command_line("no command after --");
    out.source = demo ? source_kind::demo
                 : !out.screen_file.empty() ? source_kind::screen
                 : !out.vcsa_device.empty() ? source_kind::vcsa
                 : have_command ? source_kind::program
                                : source_kind::scan;

    if (out.stations < 1 || out.stations > 100) return bad_command_line("--stations " + std::to_string(out.stations) + " is not 1-100");
    if (out.stations > 1 && out.source != source_kind::demo) return bad_command_line("--stations goes with --demo");
    if (!mode_text.empty()) {
        out.mode = parse_mode(mode_text);
        if (!out.mode) return bad_command_line("--mode " + mode_text + " is not a mode number in hexadecimal");
        if (out.source != source_kind::demo && out.source != source_kind::screen)
            return bad_command_line("--mode goes with --demo or --screen");
    }
    if (!server_text.empty()) {
        std::string host;
        std::uint16_t port = 0;
        if (!ipx::parse_server(server_text, host, port))
            return bad_command_line("--server " + server_text + " is not host:port");
        out.network.server_host = host;
        out.network.server_port = port;
        out.network.server_name = "--server";
    }
    const bool server_mode = out.network.server_host.has_value();
    out.network.port = server_mode ? 0 : default_port;
    out.network.address = server_mode ? "0.0.0.0" : "127.0.0.1";
    if (!port_text.empty()) {
        const auto port = ipx::parse_port(port_text);
        if (!port) return bad_command_line("--port " + port_text + " is not a port number (0-65535)");
        out.network.port = *port;
    }
    if (address && !is_ipv4(*address)) return bad_command_line("--address " + *address + " is not an IPv4 address");
    if (!network_text.empty()) {
        const auto net = ipx::parse_network(network_text);
        if (!net) return bad_command_line("--network " + network_text + " is not 8 hexadecimal digits");
        out.network.network = *net;
    }
    for (const std::string& a : allow)
        if (!add_allowed(out.allow, a)) return bad_command_line("--allow " + a + " is not a node, an IPv4 address or any");

    if (out.source == source_kind::scan) {
        // The scanner itself takes any free port; --address and --port name what it asks.
        if (address) out.scan_address = *address;
        out.network.address = server_mode || out.scan_address.rfind("127.", 0) != 0 ? "0.0.0.0" : "127.0.0.1";
        if (!port_text.empty()) out.first_port = out.last_port = out.network.port;
        out.network.port = 0;
        if (!ports_text.empty() && !parse_port_range(ports_text, out.first_port, out.last_port))
            return bad_command_line("--ports " + ports_text + " is not a range of ports such as 34793-34812");
        if (out.last_port - out.first_port + 1u > largest_scan)
            return bad_command_line("--ports asks more than " + std::to_string(largest_scan) + " ports");
        if (!server_mode && out.first_port == 0) return bad_command_line("--port 0 cannot be asked");
        if (out.menu_file && out.menu_file->size() < 4)
            return bad_command_line("--menu " + *out.menu_file + " is too short a name for its layout file");
    } else {
        if (address) {
            out.network.address = *address;
            out.network.address_name = "--address";
        }
        if (!ports_text.empty() || out.menu_file) return bad_command_line("--ports and --menu go with --scan");
        if (out.force) return bad_command_line("--force goes with --scan --menu");
    }
    return std::nullopt;
}

}  // namespace agent
