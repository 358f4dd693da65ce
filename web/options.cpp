// The command line, parsed with CLI11.
#include "web/options.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>

#include "pc/version.hpp"

namespace web {

std::optional<listen_address> parse_listen(std::string_view text) {
    listen_address a;
    std::string_view host, port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        if (host.empty()) return std::nullopt;
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 needs its brackets
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value > 65535) return std::nullopt;
    if (!host.empty()) a.host = std::string(host);
    a.port = static_cast<std::uint16_t>(value);
    return a;
}

std::optional<int> parse_options(int argc, const char* const* argv, options& out) {
    CLI::App cli("kestro-web: the live overview of a Kestro menu tree's stations in a browser, and their metrics "
                 "for Prometheus",
                 "kestro-web");
    cli.set_version_flag("--version", "kestro-web " + std::string(pc::version));
    std::string listen;
    cli.add_option("--listen", listen,
                   "ADDRESS:PORT to serve on (default 127.0.0.1:" + std::to_string(default_port) +
                       "; [ADDRESS]:PORT for IPv6; port 0 takes a free one)")
        ->type_name("ADDRESS:PORT");
    cli.add_option("--interval", out.interval_s, "seconds between two status requests to a station (default 1)")
        ->check(CLI::Range(0.05, 3600.0))
        ->type_name("SECONDS");
    cli.add_option("--tls-cert", out.tls_cert, "serve HTTPS with the certificate (PEM) in FILE")->type_name("FILE");
    cli.add_option("--tls-key", out.tls_key, "the private key (PEM) of --tls-cert")->type_name("FILE");
    cli.add_option("--token-file", out.token_file,
                   "take the access token from FILE (its first line) instead of a new random one")
        ->type_name("FILE");
    cli.add_option("--accounts", out.accounts, "accounts that may log in: one NAME:ROLE:HASH a line")->type_name("FILE");
    cli.add_option("--add-account", out.add_account,
                   "add NAME to --accounts (or set its password), the password read from standard input, and end")
        ->type_name("NAME");
    std::string role = "view";
    cli.add_option("--role", role, "what --add-account's account may do: view (the default) or control")
        ->check(CLI::IsMember({"view", "control"}))
        ->type_name("ROLE");
    cli.add_option("--identity", out.identity_file,
                   "the console's key pair, held by the server (default: KESTRO_IDENTITY, else "
                   "~/.config/kestro/identity when it exists): stations that take it are watched and controlled "
                   "inside secure sessions")
        ->type_name("FILE");
    cli.add_option("menus", out.menus, "menu files to take the stations from (default: kstmenu1.men)");
    cli.footer(
        "The first line printed is the address to open, with the access token. /metrics serves Prometheus\n"
        "(the token as Authorization: Bearer). The IPX settings are the console's (IPX_SERVER, IPX_NETWORK...).");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "kestro-web: %s (kestro-web --help lists the options)\n", e.what());
        return 2;
    }
    auto fail = [](const char* text) {
        std::fprintf(stderr, "kestro-web: %s\n", text);
        return 2;
    };
    if (!listen.empty()) {
        const auto a = parse_listen(listen);
        if (!a) return fail("--listen takes ADDRESS:PORT, such as 127.0.0.1:8737 or [::1]:8737");
        out.listen = *a;
    }
    out.role = role == "control" ? account_role::control : account_role::view;
    if (out.tls_cert.has_value() != out.tls_key.has_value()) return fail("--tls-cert and --tls-key go together");
    if (out.add_account && !out.accounts) return fail("--add-account needs --accounts FILE");
    return std::nullopt;
}

}  // namespace web
