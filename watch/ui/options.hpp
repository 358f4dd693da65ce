// kestro-watch's command line: which stations (menu files, or --scan with its --ports), how
// often they are asked (--interval), where pictures and recordings go (--save-dir).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "station/scan.hpp"

namespace watch {

inline constexpr double default_interval_s = 1.0;
inline constexpr double shortest_interval_s = 0.05, longest_interval_s = 3600;

struct options {
    bool scan = false;
    station::scan_targets scan_targets;  // --ports: the loopback ports a direct scan asks
    double interval_s = default_interval_s;
    std::filesystem::path save_dir = ".";
    std::vector<std::string> menus;  // none: kstmenu1.men
    std::optional<std::string> key_file;  // --key: sign requests (else KESTRO_KEY_FILE)
    std::optional<std::string> identity_file;  // --identity: sessions with this key pair
    bool new_identity = false;            // --new-identity: write this console's key pair and end
};

// Parses the command line; the exit code when the program is to end at once (--help,
// --version, or a bad command line reported on standard error), nothing when `out` is ready.
std::optional<int> parse_options(int argc, const char* const* argv, options& out);

}  // namespace watch
