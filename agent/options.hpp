// The command line of kestro-agent: where the screen comes from, where the station lives on the
// network, whom it answers; and the station list (--scan).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/allow.hpp"
#include "ipx/driver.hpp"
#include "station/commands.hpp"
#include "station/scan.hpp"

namespace agent {

inline constexpr std::uint16_t default_port = station::default_agent_port;

enum class source_kind { demo, screen, vcsa, program, scan };

struct options {
    source_kind source = source_kind::demo;
    std::string screen_file;
    std::string vcsa_device;
    std::vector<std::string> command;
    std::optional<std::uint8_t> mode;
    ipx::settings network;  // the station's UDP socket, direct or through a server
    allow_list allow;
    // --scan: the address and ports a direct-mode scan asks, and the menu file it writes.
    station::scan_targets scan_targets;
    std::optional<std::string> menu_file;
    bool force = false;  // --force: the menu file may be overwritten
    unsigned stations = 1;  // --stations N with --demo: ports --port .. --port+N-1
    // Secure sessions: this station's key pair (made at first start), the consoles it takes
    // them from, key requests accepted in them, the command a reboot request in one runs.
    std::optional<std::string> station_key_file, authorised_consoles_file;
    // No --station-key, and the service manager passes the station key as a credential:
    // station_key_file is it, read as a credential is (never made here).
    bool station_key_from_credential = false;
    // --new-station-key FILE: write a station key pair there (and FILE.pub) and end.
    std::optional<std::string> new_station_key_file;
    bool control = false;
    std::optional<std::string> reboot_command;
    // The commands of a session beyond typing: the command a power off runs, the longest a
    // lock lasts, the hardware address reported for wake-on-LAN (none: found from the network
    // card; `no_hardware_address`: none reported).
    std::optional<std::string> poweroff_command;
    std::chrono::seconds lock_limit = std::chrono::hours(1);
    std::optional<station::hardware_address> hardware_address;
    bool no_hardware_address = false;
};

// A duration as written on the command line: seconds, or a number with s, m or h ("90", "45m").
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

// The name of the station key credential a service passes ($CREDENTIALS_DIRECTORY/station.key).
inline constexpr std::string_view station_key_credential = "station.key";

// Parses the command line. Returns the exit code when the program is to end at once (--help, or
// a bad command line, reported on one line on standard error); nothing when `out` is ready.
std::optional<int> parse_options(int argc, const char* const* argv, options& out);

// A mode number as written on the command line: hexadecimal, "12", "0x12" or "12h".
std::optional<std::uint8_t> parse_mode(std::string_view text);

}  // namespace agent
