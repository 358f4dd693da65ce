// The terminal session, painter and key decoder of kestro-watch: term's decoder (libtickit with
// the terminfo fallbacks that let any terminal the console runs on decode its keys) and term's
// named sequences.
#include "watch/ui/terminal.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "term/input_filter.hpp"
#include "term/key_decoder.hpp"
#include "term/painter.hpp"
#include "term/profile.hpp"
#include "term/sequences.hpp"

namespace watch {

struct terminal::state {
    term::terminal_profile profile;
    std::unique_ptr<term::key_decoder> decoder;
    term::painter painter;
    term::input_filter filter;
    std::vector<key> decoded;  // keys the decoder has given and nobody has taken yet
    std::vector<picture> shown_pictures;  // on the terminal since the last frame
    std::string out;

    std::string leave_bytes() const {
        std::string s;
        painter.append_reset(s);
        s += profile.keypad_off;
        s += profile.alternate_screen ? term::sequences::leave_alternate : term::sequences::clear_from_home;
        return s;
    }

    void on_key(const term::key_event& k) { decoded.push_back({std::string(k.name), k.text, k.modifiers}); }
    void hand_over(std::vector<key>& out) {
        out.insert(out.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
        decoded.clear();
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
    state* self = s.get();
    const auto on_key = [self](const term::key_event& k) { self->on_key(k); };
    s->decoder = term::key_decoder::for_terminal(s->profile.termtype, on_key);
    if (!s->decoder) s->decoder = term::key_decoder::for_terminal("xterm", on_key);
    if (!s->decoder) {
        error = "cannot set up the terminal's key decoder";
        return nullptr;
    }
    s->painter.depth = s->profile.depth;
    s->painter.shape_control = s->profile.shape;
    // What takes the terminal again: at the start, and after a stop (Ctrl+Z, then fg), when a
    // repaint follows.
    std::string enter;
    if (s->profile.alternate_screen) enter += term::sequences::enter_alternate;
    enter += s->profile.keypad_on;
    enter += term::sequences::cursor_hidden;
    if (!term::session::open(STDIN_FILENO, STDOUT_FILENO, s->leave_bytes(), enter, error)) return nullptr;
    term::session::write_all(enter + std::string(term::sequences::ask_device_attributes));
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
    state_->decoder->push(to_decoder);
    state_->hand_over(out);
}

// Asking may hand out an Escape that has become due; it waits in `decoded` for the next take, so
// the wait that follows must not be long.
int terminal::pending_key_ms() {
    const int ms = state_->decoder->pending_timeout_ms();
    return state_->decoded.empty() ? ms : 0;
}

void terminal::flush_pending(std::vector<key>& out) {
    state_->decoder->pending_timeout_ms();
    state_->hand_over(out);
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
