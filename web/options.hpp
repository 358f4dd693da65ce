// kestro-web's command line: where it listens (--listen, HTTPS with --tls-cert and --tls-key),
// which stations (those of the menu files), how often they are asked (--interval), who may come in
// (the printed token, or --token-file; accounts from --accounts), and the command that adds an
// account (--add-account).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace web {

inline constexpr std::uint16_t default_port = 8737;

struct listen_address {
    std::string host = "127.0.0.1";  // an IPv4 or IPv6 address (without brackets)
    std::uint16_t port = default_port;
};

// "ADDRESS:PORT", "[IPv6]:PORT", or ":PORT" (loopback); nothing when malformed.
std::optional<listen_address> parse_listen(std::string_view text);

enum class account_role { view, control };

struct options {
    listen_address listen;
    double interval_s = 1.0;
    std::vector<std::string> menus;  // none: kstmenu1.men
    std::optional<std::filesystem::path> tls_cert, tls_key;
    std::optional<std::filesystem::path> token_file;
    std::optional<std::filesystem::path> accounts;
    std::optional<std::string> identity_file;  // --identity: the console's key pair for sessions
    // --add-account NAME: writes the account to --accounts and ends.
    std::optional<std::string> add_account;
    account_role role = account_role::view;
};

// Parses the command line; the exit code when the program is to end at once (--help,
// --version, or a bad command line reported on standard error), nothing when `out` is ready.
std::optional<int> parse_options(int argc, const char* const* argv, options& out);

}  // namespace web
