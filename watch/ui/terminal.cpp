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

#include "pc/cp437.hpp"
#include "term/input_filter.hpp"
#include "term/key_decoder.hpp"
#include "term/painter.hpp"
#include "term/profile.hpp"
#include "term/sequences.hpp"
#include "watch/ui/canvas.hpp"

namespace watch {

struct terminal::state {
    term::terminal_profile profile;
    std::unique_ptr<term::key_decoder> decoder;
    term::painter painter;
    term::input_filter filter;
    terminal_input input;
    bool modern = false;  // takes the private modes and OSC questions of xterm and its peers
    bool mouse = false;
    std::vector<key> decoded;  // keys the decoder has given and nobody has taken yet
    std::vector<picture> shown_pictures;  // on the terminal since the last frame
    std::string out;

    std::string leave_bytes() const {
        std::string s;
        painter.append_reset(s);
        if (modern) {
            s += term::sequences::bracketed_paste_off;
            if (mouse) s += term::sequences::mouse_off;
        }
        s += profile.keypad_off;
        s += profile.alternate_screen ? term::sequences::leave_alternate : term::sequences::clear_from_home;
        return s;
    }

    void on_key(const term::key_event& k) { decoded.push_back({std::string(k.name), k.text, k.modifiers}); }
    // Key bytes one at a time: the decoder takes only so many in one call (libtickit: 256) and
    // would lose the rest of a long run.
    void decode(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) decoder->push(bytes.substr(i, 1));
    }
    void add_paste(std::string_view text) {
        for (pasted_key& p : pasted_keys(text)) {
            key k{std::move(p.name), p.text, p.modifiers};
            k.pasted = true;
            decoded.push_back(std::move(k));
        }
    }
    void hand_over(std::vector<key>& out) {
        out.insert(out.end(), std::make_move_iterator(decoded.begin()), std::make_move_iterator(decoded.end()));
        decoded.clear();
    }
};

std::unique_ptr<terminal> terminal::open(bool mouse, std::string& error) {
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
    // A terminal without an alternate screen (the Linux console, the VT100 family) is not one
    // that knows bracketed paste, the mouse or colour questions, and may print them.
    s->modern = s->profile.alternate_screen;
    s->mouse = mouse && s->modern;
    s->painter.depth = s->profile.depth;
    s->painter.shape_control = s->profile.shape;
    // What takes the terminal again: at the start, and after a stop (Ctrl+Z, then fg), when a
    // repaint follows.
    std::string enter;
    if (s->profile.alternate_screen) enter += term::sequences::enter_alternate;
    enter += s->profile.keypad_on;
    enter += term::sequences::cursor_hidden;
    if (s->modern) {
        enter += term::sequences::bracketed_paste_on;
        if (s->mouse) enter += term::sequences::mouse_on;
    }
    if (!term::session::open(STDIN_FILENO, STDOUT_FILENO, s->leave_bytes(), enter, error)) return nullptr;
    std::string questions(term::sequences::ask_device_attributes);
    if (s->modern) questions += term::sequences::ask_background;
    term::session::write_all(enter + questions);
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
    std::vector<input_piece> pieces;
    state_->input.feed(to_decoder, pieces);
    take_pieces(pieces);
    state_->hand_over(out);
}

void terminal::take_pieces(std::vector<input_piece>& pieces) {
    for (input_piece& p : pieces) {
        switch (p.what) {
            case input_piece::kind::key_bytes: state_->decode(p.bytes); break;
            case input_piece::kind::paste: state_->add_paste(p.bytes); break;
            case input_piece::kind::mouse: {
                key k{"Mouse"};
                k.mouse = p.mouse;
                state_->decoded.push_back(std::move(k));
                break;
            }
            case input_piece::kind::background:
                background_ = p.background;
                background_news_ = true;
                break;
        }
    }
}

void terminal::ring_bell() { term::session::write_all("\a"); }

void terminal::set_title(std::string_view text) {
    if (!state_->modern) return;
    std::string clean;
    for (const char32_t c : decode_utf8(text)) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
        pc::append_utf8(clean, c);
    }
    if (clean == title_) return;
    title_ = clean;
    term::session::write_all(std::string(term::sequences::title_start) + clean + std::string(term::sequences::string_end));
}

// Asking may hand out an Escape that has become due; it waits in `decoded` for the next take, so
// the wait that follows must not be long.
int terminal::pending_key_ms() {
    int ms = state_->decoder->pending_timeout_ms();
    // Bytes held for the rest of a sequence (Alt+[ is ESC [) wait as long as a lone Escape does.
    if (state_->input.holding() && !state_->input.in_paste()) ms = ms < 0 ? held_wait_ms : std::min(ms, held_wait_ms);
    return state_->decoded.empty() ? ms : 0;
}

void terminal::flush_pending(std::vector<key>& out) {
    if (state_->input.holding() && !state_->input.in_paste()) {
        const auto now = std::chrono::steady_clock::now();
        if (!held_since_) held_since_ = now;
        if (now - *held_since_ >= std::chrono::milliseconds(held_wait_ms)) {
            std::vector<input_piece> pieces;
            state_->input.flush(pieces);
            take_pieces(pieces);
            held_since_.reset();
        }
    } else {
        held_since_.reset();
    }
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
