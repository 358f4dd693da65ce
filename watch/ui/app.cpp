// The main loop and the keys of every screen.
#include "watch/ui/app.hpp"

#include "auth/identity.hpp"

#include <algorithm>
#include <csignal>
#include <ctime>

#include "pc/host.hpp"
#include "term/display.hpp"
#include "term/keys.hpp"
#include "watch/ui/control_ui.hpp"
#include "watch/pictures/cast_recorder.hpp"
#include "watch/pictures/snapshot.hpp"
#include "watch/stations/station_table.hpp"
#include "watch/ui/thumbnails.hpp"
#include "watch/ui/tile_layout.hpp"
#include "watch/ui/views.hpp"

namespace watch {
namespace {

enum class screen_kind { overview, list, full, help };

constexpr auto message_time = std::chrono::seconds(5);
constexpr auto frame_time = std::chrono::milliseconds(50);

class app {
public:
    app(station::ipx_client& socket, terminal& screen, app_settings settings)
        : socket_(socket), screen_(screen), settings_(std::move(settings)),
          polls_(socket, addresses(settings_.stations), settings_.polling),
          font_(load_font()), thumbnails_(std::make_unique<switchable_thumbnails>(font_)), controls_(polls_),
          control_(controls_, settings_.key.has_value() || settings_.identity.has_value(), settings_.stations) {
        if (settings_.key) polls_.sign_with(*settings_.key);
        if (settings_.identity) polls_.use_sessions(*settings_.identity, [this](std::size_t i, const noise::key& k, std::string& detail) {
            return station_key_trusted(i, k, detail);
        });
    }

    // The known-stations rule: a key met before must be the same; a station met for the first
    // time is recorded with the key it showed.
    bool station_key_trusted(std::size_t i, const noise::key& k, std::string& detail) {
        if (!settings_.known) return true;
        const station::address& a = settings_.stations[i].address;
        const std::string id = station::node_text(a.node).insert(0, network_hex(a) + ":");
        switch (settings_.known->check(id, k)) {
            case auth::known_stations::verdict::known: return true;
            case auth::known_stations::verdict::unknown: {
                std::string error;
                settings_.known->remember(id, k, error);
                return true;
            }
            case auth::known_stations::verdict::changed:
                detail = "known " + auth::fingerprint(*settings_.known->key_of(id)) + ", now " + auth::fingerprint(k);
                return false;
        }
        return false;
    }

    static std::string network_hex(const station::address& a) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        for (std::uint8_t b : a.network) out += {digits[b >> 4], digits[b & 15]};
        return out;
    }

    int run() {
        pc::watch_descriptor(screen_.resize_fd(), [] {});
        while (!quit_) turn();
        return 0;
    }

private:
    static std::optional<psf_font> load_font() {
        std::string ignored;  // without the font, pictures of text screens are crops
        return psf_font::load(default_font_file(), ignored);
    }

    static std::vector<station::address> addresses(const std::vector<menu_station>& s) {
        std::vector<station::address> a;
        a.reserve(s.size());
        for (const menu_station& m : s) a.push_back(m.address);
        return a;
    }

    void turn() {
        clock::time_point now = clock::now();
        socket_.take_received([&](std::span<const std::uint8_t> p) { polls_.take(p, now); });
        controls_.run(now);
        if (std::string news = control_.take_news(); !news.empty()) say(std::move(news));
        polls_.run(now);
        record(now);
        draw(now);
        wait(now);
        if (screen_.take_resize()) dirty_ = true;
        if (screen_.take_sixel_news()) dirty_ = true;
        std::vector<key> keys;
        screen_.flush_pending(keys);
        if (input_ready_) screen_.read_keys(keys);
        for (const key& k : keys) on_key(k);
        // Keys typed into a station go out now, not after another turn of the loop.
        if (!keys.empty()) polls_.run(clock::now());
    }

    void wait(clock::time_point now) {
        clock::time_point until = std::min(polls_.next_run(), next_second(now));
        if (redraw_due_) until = std::min(until, drawn_at_ + frame_time);
        const int key_ms = screen_.pending_key_ms();
        if (key_ms >= 0) until = std::min(until, now + std::chrono::milliseconds(key_ms));
        const auto timeout = std::max(clock::duration::zero(), until - now);
        input_ready_ = pc::serve_events(std::chrono::duration_cast<pc::duration>(timeout), screen_.input_fd());
    }

    // Texts such as "silent 12 s" change with the clock.
    static clock::time_point next_second(clock::time_point now) {
        const auto s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) + std::chrono::seconds(1);
        return clock::time_point(s);
    }

    void draw(clock::time_point now) {
        const auto second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        if (!message_.empty() && now >= message_until_) message_.clear(), dirty_ = true;
        if (!dirty_ && polls_.version() == drawn_version_ && second == drawn_second_) return;
        // The echo of typed keys is drawn at once: a new screen of the station in control
        // counts as a key does.
        if (screen_kind_ == screen_kind::full && control_.in_control(full_.station) &&
            polls_.status(full_.station).version != drawn_controlled_version_) {
            dirty_ = true;
            drawn_controlled_version_ = polls_.status(full_.station).version;
        }
        // Replies alone redraw at most every frame_time: with thousands of stations answering
        // all the time, drawing for each batch would cost more than the polling. Keys do at once.
        if (!dirty_ && now < drawn_at_ + frame_time) {
            redraw_due_ = true;
            return;
        }
        redraw_due_ = false;
        drawn_at_ = now;
        drawn_version_ = polls_.version();
        drawn_second_ = second;
        dirty_ = false;
        const term::session::size size = screen_.size();
        grid_ = term::grid(std::max(1, size.rows), std::max(1, size.cols));
        term::cursor_state cursor;
        std::vector<picture> pictures;
        // While keys go to stations the key line says so, above anything else.
        std::string line = message_;
        if (screen_kind_ == screen_kind::full) {
            // Control's state goes first on the line, where the picture's messages go.
            const std::string words = control_.full_words(full_.station, now);
            if (control_.in_control(full_.station)) {
                full_.indicators.clear();
                line = words + ": " + control_.full_keys(full_.station);
            } else {
                full_.indicators = "  " + std::string(control_key_words) + " control";
                if (line.empty()) line = words;
            }
        }
        if (screen_kind_ == screen_kind::overview && control_.typing_into_marked()) line = control_.overview_words(now);
        const std::vector<std::string> notes = control_.tile_notes(now);
        view_context c{settings_.stations, polls_, now, line};
        c.tile_notes = &notes;
        c.in_control = (screen_kind_ == screen_kind::full && control_.in_control(full_.station)) ||
                       (screen_kind_ == screen_kind::overview && control_.typing_into_marked());
        switch (screen_kind_) {
            case screen_kind::overview: draw_tiles(c, pictures); break;
            case screen_kind::list: draw_table(c); break;
            case screen_kind::full:
                draw_full(grid_, cursor, c, full_, screen_.sixel(), size.pixel_width, size.pixel_height, pictures);
                break;
            case screen_kind::help: draw_help(grid_, help_for_); break;
        }
        screen_.show(grid_, cursor, pictures);
    }

    tile_layout current_layout() {
        const term::session::size size = screen_.size();
        const tile_layout l = layout_tiles(size.rows, size.cols, static_cast<int>(settings_.stations.size()),
                                           selected_, first_row_);
        first_row_ = l.first_row;
        return l;
    }

    void draw_tiles(const view_context& c, std::vector<picture>& pictures) {
        const tile_layout l = current_layout();
        const term::session::size size = screen_.size();
        thumbnails_->set_pixels(screen_.sixel(), size.cols > 0 ? size.pixel_width / size.cols : 0,
                                size.rows > 0 ? size.pixel_height / size.rows : 0);
        want_visible(l);
        draw_overview(grid_, c, l, selected_, *thumbnails_, thumbnails_->kind(), pictures);
    }

    // Block reads only for the stations whose thumbnails are on screen.
    void want_visible(const tile_layout& l) {
        // Only when the tiles on screen change: a network of thousands is not walked every frame.
        const std::pair<int, int> shown{l.first_row * l.columns, l.too_small ? 0 : l.per_page()};
        if (shown == wanted_tiles_ && !wants_cleared_) return;
        wanted_tiles_ = shown;
        wants_cleared_ = false;
        for (std::size_t i = 0; i < settings_.stations.size(); ++i)
            polls_.want_screen(i, tile_visible(l, static_cast<int>(i)) ? screen_want::thumbnail : screen_want::none);
    }

    void draw_table(const view_context& c) {
        shown_ = ordered_stations(settings_.stations, polls_, order_);
        list_selected_ = std::clamp(list_selected_, 0, std::max(0, static_cast<int>(shown_.size()) - 1));
        const int rows = std::max(1, list_rows(grid_));
        if (list_selected_ < list_first_) list_first_ = list_selected_;
        if (list_selected_ >= list_first_ + rows) list_first_ = list_selected_ - rows + 1;
        draw_list(grid_, c, order_, shown_, list_selected_, list_first_);
    }

    void say(std::string text) {
        message_ = std::move(text);
        message_until_ = clock::now() + message_time;
        dirty_ = true;
    }

    void on_key(const key& k) {
        const bool was_dirty = std::exchange(dirty_, true);
        const std::string_view name = k.name;
        switch (screen_kind_) {
            case screen_kind::help: screen_kind_ = back_from_help_; return;
            case screen_kind::overview: overview_key(name, k); return;
            case screen_kind::list: list_key(name, k); return;
            case screen_kind::full: full_key(name, k, was_dirty); return;
        }
    }

    void show_help(help_for which) {
        back_from_help_ = screen_kind_;
        help_for_ = which;
        screen_kind_ = screen_kind::help;
    }

    void open_full(std::size_t station) {
        back_from_full_ = screen_kind_;
        full_ = {};
        full_.station = station;
        polls_.want_no_screens();
        polls_.want_screen(station, screen_want::live);
        wants_cleared_ = true;
        screen_kind_ = screen_kind::full;
        screen_.invalidate();
    }

    void move_selection(int by) {
        const int count = static_cast<int>(settings_.stations.size());
        if (count == 0) return;
        selected_ = std::clamp(selected_ + by, 0, count - 1);
    }

    void overview_key(std::string_view name, const key& k) {
        if (std::string said; control_.overview_key(static_cast<std::size_t>(selected_), k, said)) {
            if (!said.empty()) say(said);
            return;
        }
        const tile_layout l = current_layout();
        const int across = std::max(1, l.columns), page = std::max(1, l.per_page());
        if (name == "q" || name == "Escape") quit_ = true;
        else if (name == "Left") move_selection(-1);
        else if (name == "Right") move_selection(1);
        else if (name == "Up") move_selection(-across);
        else if (name == "Down") move_selection(across);
        else if (name == "PageUp") move_selection(-page);
        else if (name == "PageDown") move_selection(page);
        else if (name == "Home") selected_ = 0;
        else if (name == "End") move_selection(static_cast<int>(settings_.stations.size()));
        else if (name == "Enter" && !settings_.stations.empty()) open_full(static_cast<std::size_t>(selected_));
        else if (name == "t") thumbnails_->switch_kind(), screen_.invalidate();
        else if (name == "l" || name == "Tab") polls_.want_no_screens(), wants_cleared_ = true, screen_kind_ = screen_kind::list;
        else if (name == "?") show_help(help_for::overview);
        (void)k;
    }

    void list_key(std::string_view name, const key& k) {
        const int rows = std::max(1, list_rows(grid_));
        if (name == "Escape") {
            if (!order_.filter.empty()) order_.filter.clear();
            else screen_kind_ = screen_kind::overview;
        } else if (name == "Tab") {
            screen_kind_ = screen_kind::overview;
        } else if (name == "Up") --list_selected_;
        else if (name == "Down") ++list_selected_;
        else if (name == "PageUp") list_selected_ -= rows;
        else if (name == "PageDown") list_selected_ += rows;
        else if (name == "Home") list_selected_ = 0;
        else if (name == "End") list_selected_ = static_cast<int>(settings_.stations.size());
        else if (name == "Left") order_.by = static_cast<sort_column>((static_cast<int>(order_.by) + sort_columns - 1) % sort_columns);
        else if (name == "Right") order_.by = static_cast<sort_column>((static_cast<int>(order_.by) + 1) % sort_columns);
        else if (name == "C-r") order_.descending = !order_.descending;
        else if (name == "Backspace" || name == "DEL") drop_last_character(order_.filter);
        else if (name == "Enter") {
            if (list_selected_ >= 0 && list_selected_ < static_cast<int>(shown_.size()))
                open_full(shown_[static_cast<std::size_t>(list_selected_)]);
        } else if (name == "?" && order_.filter.empty()) show_help(help_for::list);
        else if (k.text) order_.filter += k.name, list_selected_ = 0;
    }

    static void drop_last_character(std::string& s) {
        while (!s.empty()) {
            const auto b = static_cast<unsigned char>(s.back());
            s.pop_back();
            if ((b >> 6) != 2) break;  // the first byte of the character
        }
    }

    void full_key(std::string_view name, const key& k, bool was_dirty) {
        if (std::string said; control_.full_key(full_.station, k, said)) {
            if (!said.empty()) say(said);
            // A key typed into the station in control changes nothing here until its echo
            // comes (which draws at once): nothing is drawn meanwhile, and the loop goes
            // straight back to waiting for the echo.
            else if (k.name != control_key && control_.typing_shows_nothing(full_.station)) dirty_ = was_dirty;
            return;
        }
        if (name == "Escape" || name == "q") {
            if (recorder_.recording()) say(stop_recording());
            screen_kind_ = back_from_full_;
            polls_.want_screen(full_.station, screen_want::none);
            wants_cleared_ = true;
            screen_.invalidate();
        } else if (name == "?") {
            show_help(help_for::full);
        } else if (name == "s") {
            say(save_station_screen(full_.station));
        } else if (name == "r") {
            say(toggle_recording());
        }
    }

    std::string save_station_screen(std::size_t station);
    std::string toggle_recording();
    std::string stop_recording();
    void record(clock::time_point now);

    station::ipx_client& socket_;
    terminal& screen_;
    app_settings settings_;
    poller polls_;
    std::optional<psf_font> font_;
    std::unique_ptr<switchable_thumbnails> thumbnails_;
    cast_recorder recorder_;
    std::uint64_t recorded_generation_ = 0;
    station_controls controls_;
    control_ui control_;
    term::grid grid_;
    screen_kind screen_kind_ = screen_kind::overview, back_from_help_ = screen_kind::overview,
                back_from_full_ = screen_kind::overview;
    help_for help_for_ = help_for::overview;
    full_view_state full_;
    int selected_ = 0, first_row_ = 0;
    list_order order_;
    std::vector<std::size_t> shown_;
    int list_selected_ = 0, list_first_ = 0;
    std::string message_;
    clock::time_point message_until_{};
    bool quit_ = false, dirty_ = true, input_ready_ = false;
    std::pair<int, int> wanted_tiles_{-1, -1};  // first tile and count asked for thumbnails
    bool wants_cleared_ = true;                  // someone else set the wants since
    std::uint64_t drawn_version_ = ~0ull;
    long long drawn_second_ = -1;
    clock::time_point drawn_at_{};
    std::uint64_t drawn_controlled_version_ = 0;
    bool redraw_due_ = false;
};

std::string app::save_station_screen(std::size_t station) {
    const screen_copy& copy = polls_.status(station).screen;
    if (!copy.valid) return "Nothing to save yet: no whole screen has come";
    std::error_code ec;
    std::filesystem::create_directories(settings_.save_dir, ec);
    const std::filesystem::path stem =
        settings_.save_dir / file_stem(settings_.stations[station].name, std::time(nullptr));
    std::string error;
    if (!font_ && term::shape_of(copy.mode).kind != term::display_kind::graphics)
        return "Cannot save the picture: no code page 437 font (" + default_font_file().string() + ")";
    const psf_font& font = font_ ? *font_ : psf_font{};
    std::filesystem::path png = stem, txt = stem;
    png += ".png";
    txt += ".txt";
    if (!write_png(png, draw_screen(copy, font), error)) return "Not saved: " + error;
    if (!write_text_file(txt, screen_text(copy), error)) return "Saved " + png.string() + "; not saved: " + error;
    return "Saved " + png.string() + " and " + txt.filename().string();
}

std::string app::toggle_recording() {
    std::string error;
    if (recorder_.recording()) return stop_recording();
    std::error_code ec;
    std::filesystem::create_directories(settings_.save_dir, ec);
    std::filesystem::path file = settings_.save_dir / file_stem(settings_.stations[full_.station].name, std::time(nullptr));
    file += ".cast";
    if (!recorder_.start(file, settings_.stations[full_.station].name, clock::now(), error)) return "Not recording: " + error;
    recorded_generation_ = 0;
    full_.recording = true;
    return "Recording to " + file.string();
}

std::string app::stop_recording() {
    std::string error;
    full_.recording = false;
    const std::size_t frames = recorder_.frames();
    if (!recorder_.stop(error)) return "Recording lost: " + error;
    return "Recorded " + std::to_string(frames) + " screens to " + recorder_.file().string();
}

// Each new screen of the station in the full view becomes the recording's next frame.
void app::record(clock::time_point now) {
    if (!recorder_.recording()) return;
    const screen_copy& copy = polls_.status(full_.station).screen;
    if (!copy.valid || copy.generation == recorded_generation_) return;
    recorded_generation_ = copy.generation;
    std::string error;
    if (!recorder_.add(copy, now, error)) {
        full_.recording = false;
        say("Recording stopped: " + error);
    }
}

}  // namespace

int run_app(station::ipx_client& socket, terminal& screen, app_settings settings) {
    return app(socket, screen, std::move(settings)).run();
}

}  // namespace watch
