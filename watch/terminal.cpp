// The terminal session, painter and key decoder of kestro-watch.
#include "watch/terminal.hpp"

#include <tickit.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "term/input_filter.hpp"
#include "term/painter.hpp"
#include "term/profile.hpp"

namespace watch {

namespace {

constexpr std::string_view enter_alternate = "\x1b[?1049h", leave_alternate = "\x1b[?1049l";
constexpr std::string_view ask_device_attributes = "\x1b[c";
constexpr std::string_view hide_cursor = "\x1b[?25l";

// The decoder writes nothing: output is the painter's.
void discard_output(TickitTerm*, const char*, std::size_t, void*) {}

struct tickit_deleter {
    void operator()(TickitTerm* t) const { tickit_term_unref(t); }
};

TickitTerm* build_decoder(const std::string& termtype) {
    TickitTermBuilder builder{};
    builder.termtype = termtype.c_str();
    builder.open = TickitTermBuilder::TICKIT_NO_OPEN;
    builder.output_func = discard_output;
    TickitTerm* t = tickit_term_build(&builder);
    if (t) tickit_term_set_utf8(t, true);
    return t;
}

}  // namespace

struct terminal::state {
    term::terminal_profile profile;
    std::unique_ptr<TickitTerm, tickit_deleter> decoder;
    term::painter painter;
    term::input_filter filter;
    std::vector<key>* keys_out = nullptr;
    std::vector<picture> shown_pictures;  // on the terminal since the last frame
    bool sixel_answer = false;
    std::string out;

    std::string leave_bytes() const {
        std::string s;
        painter.append_reset(s);
        s += profile.keypad_off;
        s += profile.alternate_screen ? std::string(leave_alternate) : std::string("\x1b[H\x1b[2J");
        return s;
    }

    static int on_key(TickitTerm*, TickitEventFlags flags, void* info, void* user) {
        if (!(flags & TICKIT_EV_FIRE)) return 0;
        auto* self = static_cast<state*>(user);
        const auto* k = static_cast<const TickitKeyEventInfo*>(info);
        if (self->keys_out) self->keys_out->push_back({k->str ? k->str : "", k->type == TICKIT_KEYEV_TEXT, k->mod});
        return 1;
    }
};

std::unique_ptr<terminal> terminal::open(std::string& error) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    auto s = std::make_unique<state>();
    s->profile = term::profile_for(std::getenv("TERM"), std::getenv("COLORTERM"), false);
    if (!s->profile.usable) {
        error = "the terminal type \"" + s->profile.termtype + "\" cannot place the cursor; set TERM";
        return nullptr;
    }
    TickitTerm* decoder = build_decoder(s->profile.termtype);
    if (!decoder) decoder = build_decoder("xterm");
    if (!decoder) {
        error = "cannot set up the terminal's key decoder";
        return nullptr;
    }
    s->decoder.reset(decoder);
    s->painter.depth = s->profile.depth;
    s->painter.shape_control = s->profile.shape;
    tickit_term_bind_event(decoder, TICKIT_TERM_ON_KEY, TickitBindFlags(0), state::on_key, s.get());
    // What takes the terminal again: at the start, and after a stop (Ctrl+Z, then fg), when a
    // repaint follows.
    std::string enter;
    if (s->profile.alternate_screen) enter += enter_alternate;
    enter += s->profile.keypad_on;
    enter += hide_cursor;
    if (!term::session::open(STDIN_FILENO, STDOUT_FILENO, s->leave_bytes(), enter, error)) return nullptr;
    term::session::write_all(enter + std::string(ask_device_attributes));
    return std::make_unique<terminal>(opened{}, std::move(s));
}

terminal::terminal(opened, std::unique_ptr<state> s) : state_(std::move(s)), size_(term::session::terminal_size()) {}

terminal::~terminal() { term::session::close(state_->leave_bytes()); }

bool terminal::take_resize() {
    if (!term::session::take_resize()) return false;
    size_ = term::session::terminal_size();
    invalidate();
    return true;
}

int terminal::input_fd() const { return STDIN_FILENO; }
int terminal::resize_fd() const { return term::session::resize_fd(); }

bool terminal::take_sixel_news() { return std::exchange(sixel_news_, false); }

void terminal::read_keys(std::vector<key>& out) {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        std::raise(SIGHUP);  // the terminal has gone
        return;
    }
    if (n < 0) return;
    std::string to_decoder;
    std::vector<std::vector<int>> replies;
    state_->filter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), to_decoder, replies);
    for (const auto& reply : replies) {
        if (term::reports_sixel(reply) && !sixel_) sixel_ = sixel_news_ = true;
    }
    state_->keys_out = &out;
    if (!to_decoder.empty()) tickit_term_input_push_bytes(state_->decoder.get(), to_decoder.data(), to_decoder.size());
    state_->keys_out = nullptr;
}

int terminal::pending_key_ms() { return tickit_term_input_check_timeout_msec(state_->decoder.get()); }

void terminal::flush_pending(std::vector<key>& out) {
    state_->keys_out = &out;
    tickit_term_input_check_timeout_msec(state_->decoder.get());
    state_->keys_out = nullptr;
}

std::size_t terminal::show(const term::grid& g, const term::cursor_state& cursor, const std::vector<picture>& pictures) {
    std::string& out = state_->out;
    out.clear();
    state_->painter.update(g, cursor, out);
    // A picture goes out again only when it is new or has changed: pixels stay on the terminal
    // until cells are drawn over them.
    for (const picture& p : pictures) {
        const auto& before = state_->shown_pictures;
        const bool shown = std::any_of(before.begin(), before.end(), [&](const picture& q) {
            return q.row == p.row && q.col == p.col && q.sixel == p.sixel;
        });
        if (!shown) state_->painter.draw_image(p.row, p.col, p.sixel, out);
    }
    state_->shown_pictures = pictures;
    if (!out.empty()) term::session::write_all(out);
    return out.size();
}

void terminal::invalidate() {
    state_->painter.invalidate();
    state_->shown_pictures.clear();
}

}  // namespace watch
