// kestro-web: the live overview of many stations, served to browsers, with /metrics.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/identity_setting.hpp"
#include "station/wire.hpp"
#include "web/accounts.hpp"
#include "web/access.hpp"
#include "web/options.hpp"
#include "web/web_app.hpp"

namespace {

constexpr std::string_view top_menu = "kstmenu1.men";

int fail(const std::string& text, int code) {
    std::fprintf(stderr, "kestro-web: %s\n", text.c_str());
    return code;
}

// A line from standard input, not echoed when it is a terminal.
std::optional<std::string> read_password(const char* prompt) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fputs(prompt, stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!got) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int add_account(const web::options& o) {
    const auto password = read_password("Password: ");
    if (!password) return fail("no password on standard input", 1);
    if (::isatty(STDIN_FILENO)) {
        const auto again = read_password("The same again: ");
        if (!again || *again != *password) return fail("the two passwords differ; nothing changed", 1);
    }
    std::string error;
    if (!web::add_account(*o.accounts, *o.add_account, o.role, *password, error)) return fail(error, 1);
    std::fprintf(stderr, "kestro-web: %s may %s (%s)\n", o.add_account->c_str(),
                 o.role == web::account_role::control ? "watch and control" : "watch", o.accounts->c_str());
    return 0;
}

std::optional<std::string> read_token(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file);
    std::string token;
    if (!in || !std::getline(in, token)) {
        error = "cannot read the token from " + file.string();
        return std::nullopt;
    }
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
    if (token.size() < 16 || token.find_first_of(" \t&=?#%") != std::string::npos) {
        error = file.string() + ": a token is at least 16 characters, none of them spaces or & = ? # %";
        return std::nullopt;
    }
    return token;
}

}  // namespace

int main(int argc, char** argv) {
    web::options o;
    if (auto code = web::parse_options(argc, argv, o)) return *code;
    if (o.add_account) return add_account(o);

    std::string error;
    std::string token = web::new_secret();
    if (o.token_file) {
        const auto t = read_token(*o.token_file, error);
        if (!t) return fail(error, 2);
        token = *t;
    }
    // The console identity the server holds for every browser, found as kestro-watch finds it.
    watch::console_identity identity;
    if (!watch::identity_for_watch(o.identity_file, identity, error)) return fail(error, 2);
    const auto settings = ipx::settings_from_environment(error);
    if (!settings) return fail(error, 1);
    auto socket = station::ipx_client::open(*settings, station::console_socket, error, station::console_sizes);
    if (!socket) return fail(error, 1);

    web::app_settings app;
    app.identity = identity.keys;
    app.known = identity.known;
    app.token = std::move(token);
    app.accounts = o.accounts;
    app.site.interval_s = o.interval_s;
    app.polling.interval = std::chrono::duration_cast<watch::clock::duration>(std::chrono::duration<double>(o.interval_s));
    app.polling.status_wait = std::min(app.polling.status_wait, app.polling.interval);
    app.server.listen = o.listen;
    if (o.tls_cert) app.server.tls_cert = o.tls_cert->string(), app.server.tls_key = o.tls_key->string();
    if (o.menus.empty()) o.menus.emplace_back(top_menu);
    watch::menu_tree tree = watch::walk_menus(o.menus);
    for (const std::string& p : tree.problems) std::fprintf(stderr, "kestro-web: %s\n", p.c_str());
    if (tree.menus_read == 0) return 1;
    app.site.stations = std::move(tree.stations);
    if (app.site.stations.empty()) return fail("the menus name no workstation", 1);
    const std::size_t count = app.site.stations.size();
    return web::run_web(*socket, std::move(app), [count](const std::string& address) {
        // The first line: what to open. Then what is watched, on standard error.
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "kestro-web: watching %zu station%s\n", count, count == 1 ? "" : "s");
    });
}
