// The main loop and the keys of every screen.
#include "watch/ui/app.hpp"

#include "watch/stations/identity_setting.hpp"

#include "auth/identity.hpp"

#include <algorithm>
#include <csignal>
#include <ctime>

#include "pc/host.hpp"
#include "term/display.hpp"
#include "term/keys.hpp"
#include "watch/ui/commands_ui.hpp"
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
constexpr auto status_time = std::chrono::seconds(4);  // the full view's status over an 80x25 screen
constexpr auto double_click_time = std::chrono::milliseconds(400);

class app {
public:
    app(station::ipx_client& socket, terminal& screen, app_settings settings)
        : socket_(socket), screen_(screen), settings_(std::move(settings)),
          polls_(socket, addresses(settings_.stations), settings_.polling),
          font_(load_font()), thumbnails_(std::make_unique<switchable_thumbnails>(font_)), controls_(polls_),
          control_(controls_, settings_.identity.has_value(), settings_.stations),
          commands_(polls_, settings_.stations), states_(settings_.stations.size()) {
        if (settings_.identity) polls_.use_sessions(*settings_.identity, [this](std::size_t i, const noise::key& k, std::string& detail) {
            return station_key_trusted(i, k, detail);
        });
        thumbnails_->set_kind(settings_.thumbnails);
        order_ = settings_.order;
        if (!settings_.stations.empty()) selected_station_ = 0;
        choices_at_start_ = choices_written_ = current_choices();
        // Said on standard error too, but that is hidden behind the full screen until the end.
        if (!settings_.start_message.empty()) say(settings_.start_message);
    }

    bool station_key_trusted(std::size_t i, const noise::key& k, std::string& detail) {
        return watch::station_key_trusted(settings_.known.get(), settings_.stations[i].address, k, detail);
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
        if (std::string news = commands_.run(now); !news.empty()) say(std::move(news));
        polls_.run(now);
        record(now);
        note_state_changes();
        if (screen_.take_background_news()) dirty_ = true;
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
        remember_choices();
    }

    choices current_choices() const {
        return {order_.by, order_.descending, settings_.zoom, thumbnails_->kind(), order_.state};
    }

    // Written as soon as a choice changes, so that it is kept however the program ends.
    void remember_choices() {
        const choices now = current_choices();
        if (settings_.state_file.empty() || now == choices_written_) return;
        choices_written_ = now;
        std::string error;
        if (!write_choices(settings_.state_file, to_remember(settings_.remembered, choices_at_start_, now), error) &&
            !said_state_error_) {
            said_state_error_ = true;  // once: the next change would fail the same way
            say("Choices not remembered: " + error);
        }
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
        // Each screen clears the grid it draws into: its buffer is kept from one frame to the next.
        if (grid_.rows != std::max(1, size.rows) || grid_.cols != std::max(1, size.cols))
            grid_ = term::grid(std::max(1, size.rows), std::max(1, size.cols));
        term::cursor_state cursor;
        std::vector<picture> pictures;
        // While keys go to stations the key line says so, above anything else.
        std::string line = message_;
        if (screen_kind_ == screen_kind::full) {
            // Control's state goes first on the line, where the picture's messages go.
            const std::string words = control_.full_words(full_.station, now);
            const bool controlling = control_.in_control(full_.station);
            if (controlling != full_.in_control) show_status_for_a_while(now);
            full_.in_control = controlling;
            full_.indicators.clear();
            if (controlling) line = words + ": " + control_.full_keys(full_.station);
            else if (line.empty() && !words.empty()) line = words + "  " + full_status_text({settings_.stations, polls_, now, ""}, full_);
            if (!controlling) full_.indicators = std::string(control_key_words) + " control";
            full_.status_over_screen = now < status_until_;
        }
        if (screen_kind_ == screen_kind::overview && control_.typing_into_marked()) line = control_.overview_words(now);
        std::vector<std::string> notes = control_.tile_notes(now);
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (const std::string more = commands_.tile_note(i); !more.empty()) notes[i] = notes[i].empty() ? more : notes[i] + ", " + more;
        view_context c{settings_.stations, polls_, now, line, colours()};
        c.tile_notes = &notes;
        c.marked = &control_.marked();
        c.in_control = (screen_kind_ == screen_kind::full && control_.in_control(full_.station)) ||
                       (screen_kind_ == screen_kind::overview && control_.typing_into_marked());
        switch (screen_kind_) {
            case screen_kind::overview: draw_tiles(c, pictures); break;
            case screen_kind::list: draw_table(c); break;
            case screen_kind::full:
                draw_full(grid_, cursor, c, full_, screen_.sixel(), size.pixel_width, size.pixel_height, pictures);
                break;
            case screen_kind::help: draw_help(grid_, help_for_, c.colours); break;
        }
        screen_.set_title(title(c));
        screen_.show(grid_, cursor, pictures);
    }

    const theme& colours() const {
        switch (settings_.theme) {
            case theme_choice::dark: return dark_theme;
            case theme_choice::light: return light_theme;
            case theme_choice::automatic: break;
        }
        const auto bg = screen_.background();
        return bg && bg->light() ? light_theme : dark_theme;
    }

    std::string title(const view_context& c) const {
        if (screen_kind_ == screen_kind::full) {
            const std::string name = settings_.stations[full_.station].name;
            return control_.in_control(full_.station) ? "IN CONTROL of " + name + " - kestro-watch"
                                                      : name + " - " + full_status_text(c, full_) + " - kestro-watch";
        }
        std::size_t silent = 0;
        for (std::size_t i = 0; i < settings_.stations.size(); ++i) silent += polls_.status(i).state == health::silent;
        return "kestro-watch: " + std::to_string(settings_.stations.size()) + " stations, " + std::to_string(silent) +
               " silent";
    }

    station_flags flags() const {
        return {[this](std::size_t i) { return controls_.state(i) != control_state::off; },
                [this](std::size_t i) { return control_.marked().count(i) > 0; }};
    }

    // The stations the tiles show, in order, and where the selection is among them.
    void update_shown() {
        shown_ = ordered_stations(settings_.stations, polls_, order_, flags());
        selected_ = 0;
        for (std::size_t k = 0; k < shown_.size(); ++k)
            if (shown_[k] == selected_station_) selected_ = static_cast<int>(k);
        if (!shown_.empty()) selected_station_ = shown_[static_cast<std::size_t>(selected_)];
    }

    tile_layout current_layout() {
        update_shown();
        const term::session::size size = screen_.size();
        const std::vector<tile_run> runs = tile_runs();
        layout_ = layout_tiles(size.rows, size.cols, runs, selected_, first_line_, settings_.zoom);
        first_line_ = layout_.first_line;
        return layout_;
    }

    std::vector<tile_run> tile_runs() const {
        const std::vector<group_run> groups = menu_runs(settings_.stations, shown_, order_);
        if (groups.empty()) return {{static_cast<int>(shown_.size()), ""}};
        std::vector<tile_run> runs;
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const std::size_t end = k + 1 < groups.size() ? groups[k + 1].first : shown_.size();
            runs.push_back({static_cast<int>(end - groups[k].first), groups[k].group});
        }
        return runs;
    }

    void draw_tiles(const view_context& c, std::vector<picture>& pictures) {
        const tile_layout l = current_layout();
        const term::session::size size = screen_.size();
        thumbnails_->set_pixels(screen_.sixel(), size.cols > 0 ? size.pixel_width / size.cols : 0,
                                size.rows > 0 ? size.pixel_height / size.rows : 0);
        want_visible(l);
        std::string summary = overview_summary(c, shown_, l, order_, shown_.empty() ? settings_.stations.size() : selected_station_);
        if (typing_filter_) summary = "Name filter: " + order_.filter + "▏ (Enter keeps it, Escape clears it)";
        if (const std::string writing = commands_.prompt_line(); !writing.empty()) summary = writing;
        const overview_frame f{shown_, l, selected_, summary,
                               {"Enter view", "m mark", "f filter", "s sort", "l list", "q quit", "? keys"}};
        draw_overview(grid_, c, f, *thumbnails_, pictures);
    }

    // Block reads only for the stations whose thumbnails are on screen.
    void want_visible(const tile_layout& l) {
        std::vector<std::size_t> visible;
        for (const tile_layout::placed_tile& t : l.tiles) visible.push_back(shown_[static_cast<std::size_t>(t.index)]);
        // Only when the tiles on screen change: a network of thousands is not walked every frame.
        if (visible == wanted_tiles_ && !wants_cleared_) return;
        for (std::size_t i : wanted_tiles_) polls_.want_screen(i, screen_want::none);
        if (wants_cleared_) polls_.want_no_screens();
        wanted_tiles_ = std::move(visible);
        wants_cleared_ = false;
        for (std::size_t i : wanted_tiles_) polls_.want_screen(i, screen_want::thumbnail);
    }

    // A station that goes silent shows at once (the frame is drawn now, not at the next
    // second), rings the bell if asked, and every change goes to the log.
    void note_state_changes() {
        const std::vector<state_change> changes = states_.take(polls_);
        if (changes.empty()) return;
        bool rang = false;
        for (const state_change& ch : changes) {
            if (ch.to == health::silent && ch.from == health::answering) {
                dirty_ = true;
                if (settings_.bell && !rang) screen_.ring_bell(), rang = true;
            }
            if (settings_.log && !settings_.log->write(ch, settings_.stations[ch.station], std::time(nullptr))) {
                settings_.log.reset();
                say("The state log could not be written: it is closed");
            }
        }
    }

    void show_status_for_a_while(clock::time_point now) { status_until_ = now + status_time; }

    void draw_table(const view_context& c) {
        shown_ = ordered_stations(settings_.stations, polls_, order_, flags());
        list_selected_ = std::clamp(list_selected_, 0, std::max(0, static_cast<int>(shown_.size()) - 1));
        const int rows = std::max(1, list_rows(grid_));
        if (list_selected_ < list_first_) list_first_ = list_selected_;
        if (list_selected_ >= list_first_ + rows) list_first_ = list_selected_ - rows + 1;
        draw_list(grid_, c, order_, shown_, list_selected_, list_first_);
    }

    void say(std::string text) {
        message_ = std::move(text);
        message_until_ = clock::now() + message_time;
        show_status_for_a_while(clock::now());
        dirty_ = true;
    }

    void on_key(const key& k) {
        const bool was_dirty = std::exchange(dirty_, true);
        const std::string_view name = k.name;
        switch (screen_kind_) {
            case screen_kind::help:
                if (!k.pasted && (!k.mouse || k.mouse->what == mouse_report::action::press)) screen_kind_ = back_from_help_;
                return;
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
        show_status_for_a_while(clock::now());
        screen_.invalidate();
    }

    void select_shown(int k) {
        if (shown_.empty()) return;
        selected_ = std::clamp(k, 0, static_cast<int>(shown_.size()) - 1);
        selected_station_ = shown_[static_cast<std::size_t>(selected_)];
    }

    // A click selects, a second one on the same tile soon after opens it, the wheel scrolls.
    void overview_mouse(const mouse_report& m) {
        using action = mouse_report::action;
        if (m.what == action::wheel_up || m.what == action::wheel_down) {
            const int by = m.what == action::wheel_up ? -1 : 1;
            select_shown(layout_.tile_in_line(selected_, by));
            return;
        }
        if (m.what != action::press || m.button != 0) return;
        const int hit = layout_.tile_at(m.row, m.col);
        if (hit < 0) return;
        if (is_double_click(hit)) {
            select_shown(hit);
            open_full(selected_station_);
            return;
        }
        select_shown(hit);
    }

    bool is_double_click(int target) {
        const clock::time_point now = clock::now();
        const bool twice = target == last_click_target_ && now - last_click_ < double_click_time;
        last_click_ = twice ? clock::time_point{} : now;
        last_click_target_ = target;
        return twice;
    }

    void filter_key(std::string_view name, const key& k) {
        if (name == "Enter" && !k.pasted) typing_filter_ = false;
        else if (name == "Escape" && !k.pasted) typing_filter_ = false, order_.filter.clear();
        else if (name == "Backspace" || name == "DEL") drop_last_character(order_.filter);
        else if (k.text) order_.filter += k.name;
    }

    void next_state_filter() {
        // The bottom line names the filter: "1-4 of 4 (silent)".
        order_.state = static_cast<state_filter>((static_cast<int>(order_.state) + 1) % state_filters);
    }

    void next_sort() {
        order_.by = static_cast<sort_column>((static_cast<int>(order_.by) + 1) % sort_columns);
        say("Sorted by " + std::string(sort_word(order_.by)) +
            (grouped_by_menu(order_) ? ", a heading for each menu" : ""));
    }

    void overview_key(std::string_view name, const key& k) {
        if (typing_filter_ && !control_.typing_into_marked()) {
            filter_key(name, k);
            return;
        }
        const std::size_t selected = shown_.empty() ? settings_.stations.size() : selected_station_;
        // A message being written, or a command's question, takes the next key first.
        if (std::string said; commands_.waiting_for_key() && commands_.overview_key(selected, control_.marked(), k, said)) {
            if (!said.empty()) say(said);
            return;
        }
        if (std::string said; control_.overview_key(selected, shown_, k, said) ||
                              commands_.overview_key(selected, control_.marked(), k, said)) {
            if (!said.empty()) say(said);
            return;
        }
        if (k.mouse) {
            overview_mouse(*k.mouse);
            return;
        }
        if (k.pasted) return;  // pasted text is never a command
        const int page = std::max(1, layout_.per_page());
        if (name == "q") quit_ = true;
        else if (name == "Escape") {
            if (!order_.filter.empty() || order_.state != state_filter::all) order_.filter.clear(), order_.state = state_filter::all;
            else quit_ = true;
        } else if (name == "Left") select_shown(selected_ - 1);
        else if (name == "Right") select_shown(selected_ + 1);
        else if (name == "Up") select_shown(layout_.tile_in_line(selected_, -1));
        else if (name == "Down") select_shown(layout_.tile_in_line(selected_, 1));
        else if (name == "PageUp") select_shown(selected_ - page);
        else if (name == "PageDown") select_shown(selected_ + page);
        else if (name == "Home" || name == "Find") select_shown(0);  // Find, Select: VT220 names of Home, End
        else if (name == "End" || name == "Select") select_shown(static_cast<int>(shown_.size()) - 1);
        else if (name == "Enter" && !shown_.empty()) open_full(selected_station_);
        else if (name == "t") say(std::string(thumbnails_->switch_kind())), screen_.invalidate();
        else if (name == "f") next_state_filter();
        else if (name == "/") typing_filter_ = true;
        else if (name == "s") next_sort();
        else if (name == "S") order_.descending = !order_.descending;
        else if (name == "+" || name == "=") settings_.zoom = std::min(settings_.zoom + 1, 4), screen_.invalidate();
        else if (name == "-") settings_.zoom = std::max(settings_.zoom - 1, -4), screen_.invalidate();
        else if (name == "l" || name == "Tab") polls_.want_no_screens(), wants_cleared_ = true, screen_kind_ = screen_kind::list;
        else if (name == "?") show_help(help_for::overview);
    }

    void list_mouse(const mouse_report& m) {
        using action = mouse_report::action;
        if (m.what == action::wheel_up) --list_selected_;
        else if (m.what == action::wheel_down) ++list_selected_;
        if (m.what != action::press || m.button != 0) return;
        const int row = list_first_ + m.row - 1;  // under the heading
        if (m.row < 1 || m.row > list_rows(grid_) || row >= static_cast<int>(shown_.size())) return;
        list_selected_ = row;
        if (is_double_click(row)) open_full(shown_[static_cast<std::size_t>(row)]);
    }

    void list_key(std::string_view name, const key& k) {
        const int rows = std::max(1, list_rows(grid_));
        if (k.mouse) list_mouse(*k.mouse);
        else if (k.pasted) {
            if (k.text) order_.filter += k.name, list_selected_ = 0;
        } else if (name == "Escape") {
            if (!order_.filter.empty()) order_.filter.clear();
            else screen_kind_ = screen_kind::overview;
        } else if (name == "Tab") {
            screen_kind_ = screen_kind::overview;
        } else if (name == "Up") --list_selected_;
        else if (name == "Down") ++list_selected_;
        else if (name == "PageUp") list_selected_ -= rows;
        else if (name == "PageDown") list_selected_ += rows;
        else if (name == "Home" || name == "Find") list_selected_ = 0;
        else if (name == "End" || name == "Select") list_selected_ = static_cast<int>(settings_.stations.size());
        else if (name == "Left") order_.by = static_cast<sort_column>((static_cast<int>(order_.by) + sort_columns - 1) % sort_columns);
        else if (name == "Right") order_.by = static_cast<sort_column>((static_cast<int>(order_.by) + 1) % sort_columns);
        else if (name == "C-r") order_.descending = !order_.descending;
        else if (name == "C-f") next_state_filter();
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
        if (k.pasted || k.mouse) return;
        if (name == "i") {
            show_status_for_a_while(clock::now());
        } else if (name == "Escape" || name == "q") {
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
    commands_ui commands_;
    state_watch states_;
    term::grid grid_;
    tile_layout layout_;
    int first_line_ = 0;
    std::size_t selected_station_ = 0;  // the station selected, wherever the order puts it
    bool typing_filter_ = false;
    clock::time_point status_until_{};
    clock::time_point last_click_{};
    int last_click_target_ = -1;
    screen_kind screen_kind_ = screen_kind::overview, back_from_help_ = screen_kind::overview,
                back_from_full_ = screen_kind::overview;
    help_for help_for_ = help_for::overview;
    full_view_state full_;
    int selected_ = 0;  // among shown_
    list_order order_;
    std::vector<std::size_t> shown_;
    int list_selected_ = 0, list_first_ = 0;
    std::string message_;
    clock::time_point message_until_{};
    bool quit_ = false, dirty_ = true, input_ready_ = false;
    std::vector<std::size_t> wanted_tiles_;    // the stations asked for thumbnails
    choices choices_at_start_, choices_written_;
    bool said_state_error_ = false;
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
