// Routes, the feed's messages and control from the browser.
#include "web/site.hpp"

#include "pc/text_encoding.hpp"

#include <algorithm>
#include <ctime>

#include "pc/palette.hpp"
#include "term/keys.hpp"
#include "term/renderer.hpp"
#include "watch/pictures/raster.hpp"
#include "watch/pictures/snapshot.hpp"
#include "station/address.hpp"
#include "web/metrics.hpp"
#include "web/page_files.hpp"
#include "web/screen_png.hpp"

namespace web {
namespace {

using nlohmann::json;

constexpr std::string_view html = "text/html; charset=utf-8";

std::optional<std::string_view> file_named(std::string_view name) {
    for (const page_file& f : page_files())
        if (f.name == name) return f.bytes;
    return std::nullopt;
}

std::string_view content_type_of(std::string_view name) {
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    return html;
}

http_response text_response(int status, std::string body) {
    return {status, "text/plain; charset=utf-8", std::move(body) + "\n", {}};
}

// application/x-www-form-urlencoded
std::optional<std::string> form_field(std::string_view body, std::string_view name) {
    auto decode = [](std::string_view s) -> std::optional<std::string> {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') out += ' ';
            else if (s[i] == '%') {
                if (i + 2 >= s.size()) return std::nullopt;
                const auto hex = [](char c) -> int {
                    if (c >= '0' && c <= '9') return c - '0';
                    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                    return -1;
                };
                const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else out += s[i];
        }
        return out;
    };
    while (!body.empty()) {
        const auto end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

json font_json(const std::optional<watch::psf_font>& font) {
    if (!font) return nullptr;
    const int w = font->width(), h = font->height(), row_bytes = (w + 7) / 8;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(256 * h * row_bytes));
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (font->pixel(static_cast<std::uint8_t>(c), x, y))
                    bits[static_cast<std::size_t>((c * h + y) * row_bytes + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    return {{"w", w}, {"h", h}, {"glyphs", base64(bits.data(), bits.size())}};
}

json colours_json() {
    json palette = json::array(), mono = json::array();
    for (int c = 0; c < 16; ++c) {
        const pc::rgb v = pc::vga_colour(static_cast<std::uint8_t>(c));
        palette.push_back(json::array({v.r, v.g, v.b}));
    }
    for (int a = 0; a < 256; ++a) {
        const term::mono_look l = term::mono_attribute(static_cast<std::uint8_t>(a));
        mono.push_back(json::array({l.fg, l.bg, l.underline ? 1 : 0, l.visible ? 1 : 0}));
    }
    return {{"palette", palette}, {"mono", mono}};
}

}  // namespace

site::site(site_settings settings, watch::poller& polls, watch::station_controls& controls, access_control& access,
           password_checks& checks, std::function<void(std::string_view)> log)
    : settings_(std::move(settings)), polls_(polls), controls_(controls), access_(access), checks_(checks),
      log_(std::move(log)), refusals_(log_, 20),
      hardware_(polls, watch::menu_hardware(settings_.stations)),
      commands_(polls, [this](std::size_t i) { return hardware_.of(i); }) {
    std::string ignored;  // without the font the page draws text with the browser's own
    font_ = watch::psf_font::load(watch::default_font_file(), ignored);
    seen_states_.assign(settings_.stations.size(), watch::control_state::off);
}

static std::string typed_words(std::size_t typed) {
    return " (" + std::to_string(typed) + (typed == 1 ? " key" : " keys") + " typed)";
}

std::optional<visitor> site::who(const http_request& r) {
    return access_.from_cookie(r.cookie, access_control::clock::now());
}

bool site::same_origin(const http_request& r) const {
    if (r.host.empty() || r.origin.empty()) return false;
    return r.origin == (r.secure ? "https://" : "http://") + r.host;
}

http_response site::login_page(int status, std::string_view problem) const {
    std::string body(*file_named("login.html"));
    const std::string mark = "<!--problem-->";
    if (const auto at = body.find(mark); at != std::string::npos)
        body.replace(at, mark.size(), problem.empty() ? "" : "<p class=\"problem\">" + std::string(problem) + "</p>");
    return {status, std::string(html), std::move(body), {}};
}

http_response site::on_request(const http_request& r) {
    if (r.path == "/login") return login(r);
    if (r.path == "/logout") return logout(r);
    if (r.path == "/metrics") return metrics(r);
    if (r.path == "/screen.png") return screen_png(r);
    if (r.path == "/" || r.path == "/index.html") return page(r);
    const std::string_view name = std::string_view(r.path).substr(1);
    // The script and the style hold nothing secret: the login page uses them too.
    if (name == "kestro.js" || name == "kestro.css") {
        if (r.method != "GET" && r.method != "HEAD") return text_response(405, "Only GET is served here.");
        return {200, std::string(content_type_of(name)), std::string(*file_named(name)), {}};
    }
    return text_response(404, "Not found.");
}

http_response site::page(const http_request& r) {
    if (r.method != "GET" && r.method != "HEAD") return text_response(405, "Only GET is served here.");
    if (const auto token = r.arg("token")) {
        const auto now = access_control::clock::now();
        if (const auto wait = limits_.wait(r.peer, "", now); wait > wait.zero()) return too_soon(r, wait);
        limits_.attempt(r.peer, "", now);
        if (!access_.token_matches(*token)) {
            refusals_.record("sign-in refused from " + plain_address(r.peer) + ": not this server's token", now);
            return login_page(401, "That token is not this server's.");
        }
        limits_.succeeded(r.peer, "");
        // The token leaves the address bar: the session cookie carries on from here.
        const std::string cookie = access_.open_session({std::string(token_account), account_role::control}, r.secure, now);
        return {303, "text/plain; charset=utf-8", "", {{"location", "/"}, {"set-cookie", cookie}}};
    }
    if (!who(r)) return login_page(401, "");
    return {200, std::string(html), std::string(*file_named("index.html")), {}};
}

http_response site::login(const http_request& r) {
    if (r.method != "POST") return text_response(405, "Log in with a POST of the login form.");
    if (!r.origin.empty() && !same_origin(r)) return text_response(403, "A login from another site is refused.");
    const auto now = access_control::clock::now();
    const auto token = form_field(r.body, "token");
    const bool by_token = token && !token->empty();
    const auto name = by_token ? std::nullopt : form_field(r.body, "name");
    const std::string account_name = name && valid_account_name(*name) ? *name : "";
    if (const auto wait = limits_.wait(r.peer, account_name, now); wait > wait.zero()) return too_soon(r, wait);
    if (!by_token && checks_.pending() >= password_checks::most_waiting) {
        refusals_.record("sign-in from " + plain_address(r.peer) + " refused: too many passwords waiting to be checked", now);
        http_response busy = login_page(503, "The server is busy checking other sign-ins: try again in a moment.");
        busy.headers.emplace_back("retry-after", "1");
        return busy;
    }
    limits_.attempt(r.peer, account_name, now);
    if (by_token) {
        if (!access_.token_matches(*token)) return refused(r, "not this server's token");
        limits_.succeeded(r.peer, "");
        return signed_in(r, {std::string(token_account), account_role::control});
    }
    auto password = form_field(r.body, "password");
    if (!password || account_name.empty()) return refused(r, "no name and password");
    std::optional<account> a = access_.account_named(account_name);
    std::string hash = a ? a->hash : std::string();
    http_request asker;  // what the answer needs, without the body and its password
    asker.id = r.id;
    asker.peer = r.peer;
    asker.secure = r.secure;
    checks_.check(std::move(hash), std::move(*password),
                  [this, asker = std::move(asker), a = std::move(a)](bool matched) { password_checked(asker, a, matched); });
    return http_response::answered_later();
}

void site::password_checked(const http_request& r, const std::optional<account>& a, bool matched) {
    if (!server_) return;
    if (!a || !matched) {
        server_->answer(r.id, refused(r, a ? "wrong password for account " + a->name : std::string("not an account")));
        return;
    }
    limits_.succeeded(r.peer, a->name);
    server_->answer(r.id, signed_in(r, {a->name, a->role}));
}

http_response site::signed_in(const http_request& r, const visitor& v) {
    const std::string cookie = access_.open_session(v, r.secure, access_control::clock::now());
    log_(v.account + " logged in (" + std::string(role_name(v.role)) + ")");
    return {303, "text/plain; charset=utf-8", "", {{"location", "/"}, {"set-cookie", cookie}}};
}

// The same words whichever was wrong, the name or the password; the log says which for the
// administrator (a name that is not an account is not written: it may be a password typed
// into the wrong field).
http_response site::refused(const http_request& r, std::string_view why) {
    refusals_.record("sign-in refused from " + plain_address(r.peer) + ": " + std::string(why), access_control::clock::now());
    return login_page(401, "Wrong token, or wrong name or password.");
}

http_response site::too_soon(const http_request& r, std::chrono::steady_clock::duration wait) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    refusals_.record("sign-in from " + plain_address(r.peer) + " not checked: " + std::to_string(seconds) +
                         " s still to wait after failed sign-ins",
                     access_control::clock::now());
    http_response a = login_page(429, "Too many failed sign-ins from here or for this name: try again in " +
                                          std::to_string(seconds) + (seconds == 1 ? " second." : " seconds."));
    a.headers.emplace_back("retry-after", std::to_string(seconds));
    return a;
}

http_response site::logout(const http_request& r) {
    if (r.method != "POST") return text_response(405, "Log out with a POST.");
    if (!same_origin(r)) return text_response(403, "A logout from another site is refused.");
    const std::string cookie = access_.close_session(r.cookie, r.secure);
    return {303, "text/plain; charset=utf-8", "", {{"location", "/"}, {"set-cookie", cookie}}};
}

http_response site::metrics(const http_request& r) {
    if (!access_.bearer_ok(r.authorization) && !who(r)) {
        http_response a = text_response(401, "Metrics need the token: Authorization: Bearer TOKEN.");
        a.headers.emplace_back("www-authenticate", "Bearer realm=\"kestro-web\"");
        return a;
    }
    const server_figures figures{browsers_.size(), server_ ? server_->bytes_sent() : 0};
    auto in_control = [this](std::size_t i) {
        const auto s = controls_.state(i);
        return holders_.count(i) && (s == watch::control_state::asking || s == watch::control_state::in_control);
    };
    return {200, std::string(metrics_content_type),
            metrics_text(settings_.stations, polls_, in_control, figures, watch::clock::now()), {}};
}

http_response site::screen_png(const http_request& r) {
    if (!who(r)) return text_response(401, "Log in first.");
    const auto arg = r.arg("station");
    std::size_t i = 0;
    try {
        if (!arg || arg->empty() || arg->size() > 6 || !std::all_of(arg->begin(), arg->end(), ::isdigit))
            throw std::invalid_argument("station");
        i = std::stoul(*arg);
    } catch (const std::exception&) {
        return text_response(400, "screen.png?station=N, N a station's number.");
    }
    if (i >= settings_.stations.size()) return text_response(404, "No such station.");
    const watch::screen_copy& copy = polls_.status(i).screen;
    if (!copy.valid) return text_response(404, "No whole screen of this station has come yet.");
    if (!font_ && term::shape_of(copy.mode).kind != term::display_kind::graphics)
        return text_response(503, "No code page 437 font to draw text with (" + watch::default_font_file().string() + ").");
    const auto png = png_bytes(watch::draw_screen(copy, font_ ? *font_ : watch::psf_font{}));
    if (!png) return text_response(404, "This screen's mode shows nothing.");
    const std::string file = watch::file_stem(settings_.stations[i].name, std::time(nullptr)) + ".png";
    return {200, "image/png", *png, {{"content-disposition", "attachment; filename=\"" + file + "\""}}};
}

upgrade_answer site::on_upgrade(const http_request& r, connection_id id) {
    if (r.path != "/feed") return {false, 404, "The live feed is /feed."};
    if (!same_origin(r)) return {false, 403, "The live feed is for this server's own page (Origin differs)."};
    const auto v = who(r);
    if (!v) return {false, 401, "Log in first: the live feed needs a session."};
    upgrading_[id] = *v;
    return {true, 200, ""};
}

std::string site::hello(const browser& b) const {
    json stations = json::array();
    for (const auto& s : settings_.stations)
        stations.push_back({{"name", s.name}, {"group", s.group}, {"address", station::address_text(s.address)}});
    json m = {{"t", "hello"},
              {"account", b.who.account},
              {"control", b.who.role == account_role::control && settings_.signing},
              {"may_control", b.who.role == account_role::control},
              {"signing", settings_.signing},
              {"interval", settings_.interval_s},
              {"stations", stations},
              {"font", font_json(font_)},
              {"colours", colours_json()}};
    return m.dump();
}

std::optional<refusal> site::on_message(connection_id id, std::string_view text) {
    auto found = browsers_.find(id);
    if (found == browsers_.end()) {
        const auto up = upgrading_.find(id);
        if (up == upgrading_.end()) return refusal{close_policy, "not a feed this server opened"};
        found = browsers_.emplace(id, browser{up->second, browser_feed(settings_.stations.size())}).first;
        upgrading_.erase(up);
    }
    browser& b = found->second;
    const json m = json::parse(text, nullptr, false);
    if (m.is_discarded() || !m.is_object() || !m.contains("t") || !m["t"].is_string())
        return refusal{close_unsupported, "not a message: JSON objects with a \"t\" only"};
    const std::string kind = m["t"].get<std::string>();
    bool ok = true;
    if (kind == "hello") {
        if (server_) server_->send(id, hello(b));
        b.greeted = true;
    } else if (kind == "want") {
        ok = b.feed.set_wants(m);
        if (ok) apply_wants();
    } else if (kind == "order") {
        ok = b.feed.set_order(m);
    } else if (kind == "take" || kind == "give" || kind == "keys" || kind == "reboot" || kind == "command") {
        ok = on_control(id, b, m, kind);
    } else {
        return refusal{close_unsupported, "unknown message \"" + kind.substr(0, 40) + "\""};
    }
    if (!ok) return refusal{close_policy, "malformed \"" + kind + "\" message"};
    b.dirty = true;
    next_publish_ = {};
    return std::nullopt;
}

void site::on_writable(connection_id id) {
    (void)id;
    next_publish_ = {};  // a browser that was behind can be sent news again
}

void site::on_close(connection_id id) {
    upgrading_.erase(id);
    const auto found = browsers_.find(id);
    if (found == browsers_.end()) return;
    for (auto it = holders_.begin(); it != holders_.end();) {
        if (it->second.browser != id) {
            ++it;
            continue;
        }
        controls_.give_back(it->first);
        log_action(found->second, it->first, "gave back control as the page closed" + typed_words(it->second.typed));
        it = holders_.erase(it);
        ++control_version_;
    }
    browsers_.erase(found);
    apply_wants();
}

void site::apply_wants() {
    live_.clear();
    for (std::size_t i = 0; i < settings_.stations.size(); ++i) {
        watch::screen_want w = watch::screen_want::none;
        for (const auto& [id, b] : browsers_) w = std::max(w, b.feed.want(i));
        polls_.want_screen(i, w);
        if (w == watch::screen_want::live) live_.push_back(i);
    }
}

void site::log_action(const browser& b, std::size_t station, std::string_view what) {
    log_(b.who.account + " " + std::string(what) + ": " + settings_.stations[station].name + " " +
         station::address_text(settings_.stations[station].address));
}

bool site::on_control(connection_id id, browser& b, const json& m, const std::string& kind) {
    auto say = [&](std::string text) { if (server_) server_->send(id, json{{"t", "say"}, {"text", text}}.dump()); };
    if (b.who.role != account_role::control) {
        log_(b.who.account + " (view only) was refused \"" + kind + "\"");
        say("This account may watch only: control is refused.");
        return true;
    }
    if (kind == "command") return on_command(id, b, m);
    if (!settings_.signing) {
        say("Control needs the console identity (kestro-web --identity FILE, or KESTRO_IDENTITY).");
        return true;
    }
    auto index = [&](const json& v) -> std::optional<std::size_t> {
        if (!v.is_number_unsigned() || v.get<std::size_t>() >= settings_.stations.size()) return std::nullopt;
        return v.get<std::size_t>();
    };
    if (kind == "reboot") {
        if (!m.contains("i") || !m["i"].is_array() || m["i"].empty()) return false;
        std::vector<std::size_t> stations;
        for (const json& v : m["i"]) {
            const auto i = index(v);
            if (!i) return false;
            stations.push_back(*i);
        }
        for (std::size_t i : stations) {
            log_action(b, i, "asked a reboot");
            const std::string name = settings_.stations[i].name;
            controls_.reboot(i, [this, id, name](std::string result) {
                if (server_ && browsers_.count(id)) server_->send(id, json{{"t", "say"}, {"text", name + ": " + result}}.dump());
            });
        }
        return true;
    }
    if (!m.contains("i")) return false;
    const auto i = index(m["i"]);
    if (!i) return false;
    const auto holder = holders_.find(*i);
    const bool mine = holder != holders_.end() && holder->second.browser == id;
    if (kind == "take") {
        if (holder != holders_.end() && !mine) {
            const auto other = browsers_.find(holder->second.browser);
            say(settings_.stations[*i].name + " is in control of " +
                (other != browsers_.end() ? other->second.who.account : std::string("another page")) + ".");
            return true;
        }
        holders_[*i] = {id, 0};
        controls_.take(*i);
        ++control_version_;
        log_action(b, *i, "took control");
    } else if (kind == "give") {
        if (!mine) return true;
        controls_.give_back(*i);
        log_action(b, *i, "gave back control" + typed_words(holder->second.typed));
        holders_.erase(holder);
        ++control_version_;
    } else {  // keys
        if (!m.contains("keys") || !m["keys"].is_array() || m["keys"].size() > 256) return false;
        if (!mine) {
            say("Take control first: keys go to a station only while this page is in control of it.");
            return true;
        }
        std::size_t typed = 0;
        for (const json& k : m["keys"]) {
            if (!k.is_object() || !k.contains("name") || !k["name"].is_string()) return false;
            const std::string name = k["name"].get<std::string>();
            const bool is_text = k.value("text", false);
            const int mods = k.value("mods", 0);
            if (name.empty() || name.size() > 16 || mods < 0 || mods > 7) return false;
            const auto pc_key = term::bios_key({is_text, name, mods}, false);
            if (!pc_key) continue;
            // The page numbers the modifiers as libtickit and the key request do (Shift 1, Alt 2, Ctrl 4).
            controls_.type(*i, {pc_key->scan, pc_key->ascii, static_cast<std::uint8_t>(mods)});
            ++typed;
        }
        // Counted for the log when control is given back: what was typed (a password, maybe)
        // never goes there.
        holder->second.typed += typed;
    }
    return true;
}

// {"t": "command", "c": "message", "i": [0, 2], "text": "..."}: c is message (an empty text
// withdraws the one shown), lock, unlock, poweroff or wake. Each station's result comes back
// to the page that asked, in words.
bool site::on_command(connection_id id, browser& b, const json& m) {
    auto say = [this, id](const std::string& text) {
        if (server_ && browsers_.count(id)) server_->send(id, json{{"t", "say"}, {"text", text}}.dump());
    };
    if (!m.contains("c") || !m["c"].is_string() || !m.contains("i") || !m["i"].is_array() || m["i"].empty()) return false;
    auto c = watch::command_named(m["c"].get<std::string>());
    if (!c || *c == watch::station_command::reboot) return false;  // a reboot is its own message
    std::string text;
    if (m.contains("text")) {
        if (!m["text"].is_string()) return false;
        text = m["text"].get<std::string>();
    }
    std::vector<std::size_t> stations;
    for (const json& v : m["i"]) {
        if (!v.is_number_unsigned() || v.get<std::size_t>() >= settings_.stations.size()) return false;
        stations.push_back(v.get<std::size_t>());
    }
    if (*c != watch::station_command::wake && !polls_.sessions()) {
        say("This goes inside a secure session: it needs the console identity (kestro-web --identity FILE, or "
            "KESTRO_IDENTITY).");
        return true;
    }
    const std::string cp437 = pc::to_cp437(text, pc::text_encoding::utf8);
    if (const std::string problem = station::text_problem(cp437); !problem.empty()) {
        say("The text is " + problem + ".");
        return true;
    }
    if (*c == watch::station_command::message && text.empty()) c = watch::station_command::withdraw;
    for (std::size_t i : stations) {
        log_action(b, i, "asked " + std::string(watch::name_of(*c)));
        const std::string name = settings_.stations[i].name;
        commands_.give(i, *c, *c == watch::station_command::lock || *c == watch::station_command::message ? cp437 : "",
                       [say, name](const watch::command_result& r) { say(name + ": " + r.words); });
    }
    return true;
}

void site::run_commands(watch::clock::time_point now) {
    refusals_.flush(now);
    commands_.run(now);
    hardware_.note();
}

std::vector<control_facts> site::control_for(connection_id id) const {
    std::vector<control_facts> facts(settings_.stations.size());
    const auto now = watch::clock::now();
    for (const auto& [i, holder] : holders_) {
        const auto s = controls_.state(i);
        if (holder.browser == id) {
            facts[i].in_control = s == watch::control_state::asking || s == watch::control_state::in_control;
            facts[i].words = controls_.words(i, now);
        } else {
            const auto other = browsers_.find(holder.browser);
            facts[i].words = "in control of " + (other != browsers_.end() ? other->second.who.account : std::string("?"));
        }
    }
    return facts;
}

std::uint64_t site::live_version() const {
    std::uint64_t v = 0;
    for (std::size_t i : live_) v += polls_.status(i).version;
    return v;
}

void site::publish(watch::clock::time_point now) {
    if (!server_) return;
    // A new screen of a station in a full view goes at once (the echo of a key typed into it);
    // everything else at the pace.
    if (now < next_publish_ && live_version() == published_live_) return;
    published_live_ = live_version();
    // Control's state moves with acknowledgements, which the poller's version does not count.
    bool control_moved = false;
    for (const auto& [i, holder] : holders_) {
        const auto s = controls_.state(i);
        if (s != seen_states_[i]) seen_states_[i] = s, control_moved = true;
    }
    if (control_moved || !holders_.empty()) ++control_version_;
    bool waiting = false;
    for (auto& [id, b] : browsers_) {
        if (!b.greeted) continue;
        if (!b.dirty && b.seen_version == polls_.version() && b.seen_control == control_version_) continue;
        if (server_->queued_bytes(id) > most_queued) {
            waiting = true;  // on_writable brings it back
            continue;
        }
        b.seen_version = polls_.version();
        b.seen_control = control_version_;
        b.dirty = false;
        std::string news = b.feed.news(settings_.stations, polls_, control_for(id), now);
        if (!news.empty()) server_->send(id, std::move(news));
    }
    (void)waiting;
    published_at_ = now;
    next_publish_ = now + pace;
}

}  // namespace web
