// What kestro-web answers: the page (to a visitor with a session; the login page, which asks
// for the token or a name and password, to anyone else), /login and /logout, /metrics (a
// session, or the token as a Bearer credential), /screen.png of one station, and /feed, the
// WebSocket each open page keeps (same-origin only): the stations, then their news as it
// comes, and from the page what it wants to see, its list's order and, for accounts that may
// control, the keys typed into a station, taking and giving back control, reboots, and the
// station commands (a message, lock, unlock, power off, wake). Every control action is logged
// with the account on standard error. Passwords are checked off the loop, failed sign-ins slow
// down the next ones from the same client and for the same name, and the refusals are logged
// at a bounded rate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watch/stations/commands.hpp"
#include "watch/stations/control.hpp"
#include "watch/stations/hardware_book.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"
#include "watch/pictures/psf_font.hpp"
#include "web/access.hpp"
#include "web/bounded_log.hpp"
#include "web/browser_feed.hpp"
#include "web/http_server.hpp"
#include "web/password_checks.hpp"
#include "web/sign_in_limits.hpp"

namespace web {

struct site_settings {
    std::vector<watch::menu_station> stations;
    double interval_s = 1;
    bool signing = false;  // the console has an identity: control and reboots possible, in sessions
};

class site : public server_handler {
public:
    // Passwords are checked by `checks`, off the loop; `log` gets every line of the log.
    site(site_settings settings, watch::poller& polls, watch::station_controls& controls, access_control& access,
         password_checks& checks, std::function<void(std::string_view)> log);

    void attach(http_server& server) { server_ = &server; }

    http_response on_request(const http_request& r) override;
    upgrade_answer on_upgrade(const http_request& r, connection_id id) override;
    std::optional<refusal> on_message(connection_id id, std::string_view text) override;
    void on_writable(connection_id id) override;
    void on_close(connection_id id) override;

    // Sends each browser what changed (at most every `pace`, and only to a browser that has
    // taken what it was sent before); the screens asked for are asked of the poller.
    void publish(watch::clock::time_point now);
    // Runs the station commands given from the pages (every turn of the loop).
    void run_commands(watch::clock::time_point now);
    // When publish() next has something to do.
    watch::clock::time_point next_publish() const { return next_publish_; }
    std::size_t browsers() const { return browsers_.size(); }

    static constexpr auto pace = std::chrono::milliseconds(100);
    static constexpr std::size_t most_queued = 1 << 20;  // a browser this far behind is sent nothing new

private:
    struct browser {
        visitor who;
        browser_feed feed;
        bool greeted = false, dirty = true;
        std::uint64_t seen_version = ~0ull;
        std::uint64_t seen_control = ~0ull;
    };

    http_response page(const http_request& r);
    http_response login(const http_request& r);
    http_response logout(const http_request& r);
    http_response metrics(const http_request& r);
    http_response screen_png(const http_request& r);
    std::optional<visitor> who(const http_request& r);
    bool same_origin(const http_request& r) const;
    http_response login_page(int status, std::string_view problem) const;
    http_response signed_in(const http_request& r, const visitor& v);
    http_response refused(const http_request& r, std::string_view why);
    http_response too_soon(const http_request& r, std::chrono::steady_clock::duration wait);
    void password_checked(const http_request& r, const std::optional<account>& a, bool matched);

    std::string hello(const browser& b) const;
    void apply_wants();
    std::uint64_t live_version() const;
    std::vector<control_facts> control_for(connection_id id) const;
    bool on_control(connection_id id, browser& b, const nlohmann::json& m, const std::string& kind);
    bool on_command(connection_id id, browser& b, const nlohmann::json& m);
    void log_action(const browser& b, std::size_t station, std::string_view what);

    site_settings settings_;
    watch::poller& polls_;
    watch::station_controls& controls_;
    access_control& access_;
    password_checks& checks_;
    std::function<void(std::string_view)> log_;
    sign_in_limits limits_;
    bounded_log refusals_;  // failed and refused sign-ins, 20 lines a minute
    http_server* server_ = nullptr;
    std::map<connection_id, visitor> upgrading_;
    std::map<connection_id, browser> browsers_;
    struct holder {
        connection_id browser;
        std::size_t typed = 0;  // keys, counted for the log
    };
    std::map<std::size_t, holder> holders_;  // the browser whose keys go to a station
    std::uint64_t control_version_ = 0;             // changes when any holder or state does
    std::vector<watch::control_state> seen_states_;
    std::vector<std::size_t> live_;  // stations in a full view
    std::uint64_t published_live_ = 0;
    watch::clock::time_point next_publish_{}, published_at_{};
    std::optional<watch::psf_font> font_;
    watch::station_hardware hardware_;
    watch::command_sender commands_;
};

}  // namespace web
