// The terminal host: the pc::host that the emulated PC runs on when it has a terminal. It
// presents the display (snapshot, render, paint only what changed), waits for keys and the
// watched descriptors, decodes keys, follows resizes, and hands the terminal to child programs.
#include "term/terminal.hpp"

#include <tickit.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.hpp"
#include "pc/keyboard_bios.hpp"
#include "term/display.hpp"
#include "term/graphics.hpp"
#include "term/input_filter.hpp"
#include "term/keys.hpp"
#include "term/painter.hpp"
#include "term/profile.hpp"
#include "term/renderer.hpp"
#include "term/session.hpp"

namespace term {
namespace {

constexpr std::string_view enter_alternate = "\x1b[?1049h", leave_alternate = "\x1b[?1049l";
constexpr std::string_view ask_device_attributes = "\x1b[c";

// Terminfo strings as the key decoder and tickit's terminfo driver look them up. The function
// keys beyond F12 are dropped so that modified keys such as ESC[21;5~ are decoded from the
// sequence itself (Ctrl+F10) rather than named F34 as some terminfo entries do. Strings that
// tickit cannot do without get their ANSI form for terminals whose entry lacks them.
const char* terminfo_string(const char* name, const char* value, void*) {
    const std::string_view n = name;
    if (n.substr(0, 5) == "key_f" && std::atoi(name + 5) >= 13) return nullptr;
    if (value) return value;
    struct fallback {
        std::string_view name;
        const char* value;
    };
    static constexpr fallback ansi[] = {
        {"cursor_address", "\x1b[%i%p1%d;%p2%dH"}, {"parm_up_cursor", "\x1b[%p1%dA"},
        {"parm_down_cursor", "\x1b[%p1%dB"},       {"parm_right_cursor", "\x1b[%p1%dC"},
        {"parm_left_cursor", "\x1b[%p1%dD"},       {"parm_ich", "\x1b[%p1%d@"},
        {"parm_dch", "\x1b[%p1%dP"},               {"parm_insert_line", "\x1b[%p1%dL"},
        {"parm_delete_line", "\x1b[%p1%dM"},       {"erase_chars", "\x1b[%p1%dX"},
        {"clear_screen", "\x1b[H\x1b[2J"},         {"change_scroll_region", "\x1b[%i%p1%d;%p2%dr"},
        {"set_attributes", "\x1b[0%?%p1%p3%|%t;7%;%?%p2%t;4%;%?%p4%t;5%;%?%p6%t;1%;m"},
        {"exit_attribute_mode", "\x1b[m"},         {"set_a_foreground", "\x1b[3%p1%dm"},
        {"set_a_background", "\x1b[4%p1%dm"},      {"cursor_normal", "\x1b[?25h"},
        {"cursor_invisible", "\x1b[?25l"},
    };
    for (const auto& f : ansi) {
        if (f.name == n) return f.value;
    }
    return nullptr;
}
constexpr TickitTermBuilder::TickitTerminfoHook terminfo_hook{terminfo_string, nullptr};

// The front end writes the terminal itself; what tickit's driver would send is dropped.
void discard_output(TickitTerm*, const char*, std::size_t, void*) {}

struct tickit_deleter {
    void operator()(TickitTerm* t) const { tickit_term_unref(t); }
};

class terminal_host final : public pc::host {
public:
    terminal_host(const options& opts, terminal_profile profile, TickitTerm* decoder)
        : opts_(opts), profile_(std::move(profile)), decoder_(decoder), started_(std::chrono::steady_clock::now()) {
        painter_.depth = profile_.depth;
        painter_.shape_control = profile_.shape;
        tickit_term_bind_event(decoder_.get(), TICKIT_TERM_ON_KEY, TickitBindFlags(0), on_key, this);
        take_size();
    }
    // A resize wakes the idle wait through the session's pipe (open once the session is).
    void watch_resizes() { pc::watch_descriptor(session::resize_fd(), [] {}); }
    // Lives until the process ends; the PC's event table may already be gone by then, so the
    // resize watch is not taken back.

    pc::duration now() const override { return std::chrono::steady_clock::now() - started_; }

    void idle(pc::duration longest) override {
        present();
        if (pass_held_keys()) return;  // a key the program is waiting for is there now
        pc::duration timeout = longest;
        // A lone Escape waits only as long as the decoder's short timeout for the rest of a sequence.
        const int pending_ms = tickit_term_input_check_timeout_msec(decoder_.get());
        if (pending_ms >= 0) timeout = std::min<pc::duration>(timeout, std::chrono::milliseconds(pending_ms));
        if (pc::serve_events(timeout, tty_in)) read_input();
        tickit_term_input_check_timeout_msec(decoder_.get());
        if (session::take_resize()) {
            take_size();
            painter_.invalidate();
            dirty_ = true;
            present();
        }
    }

    void present() override {
        if (suspended_ || ended_) return;
        capture(current_);
        if (!dirty_ && current_ == drawn_) return;
        if (current_.mode_changes != drawn_.mode_changes) painter_.invalidate();  // a mode set clears the display
        drawn_ = current_;
        dirty_ = false;
        const mode_shape shape = shape_of(current_.mode);
        const layout where = layout_for(shape, size_.rows, size_.cols);
        const bool pixels = sixel_ && shape.kind == display_kind::graphics && !where.too_small;
        cursor_state cursor;
        render(current_, where, pixels, wanted_, cursor);
        out_.clear();
        painter_.update(wanted_, cursor, out_);
        if (pixels) draw_sixel(shape, where);
        session::write_all(out_);
    }

    // A command writes over the console's screen from where the PC cursor stands, as on the
    // PC: the terminal stays on the console's screen (so the user's own screen from before the
    // console is untouched by it), in its normal modes with the cursor shown.
    void suspend() override {
        if (suspended_ || ended_) return;
        present();
        std::string out;
        painter_.append_reset(out);
        out += profile_.keypad_off;
        out += pc_cursor_address();
        out += "\x1b[?25h";
        session::write_all(out);
        session::cooked();
        suspended_ = true;
    }

    void resume() override {
        if (!suspended_ || ended_) return;
        // Whatever the child left the terminal in, it is taken again from scratch. A full-screen
        // child may have left the alternate screen on its way out; going back to it without
        // saving the cursor again keeps the user's cursor for the console's own end.
        session::raw();
        session::write_all(reenter_bytes());
        suspended_ = false;
        take_size();
        painter_.invalidate();
        dirty_ = true;
        present();
    }

    void shutdown(bool keep_screen) override {
        if (ended_) return;
        await_attributes_answer();
        std::string out;
        if (keep_screen) out = final_screen();
        else out = leave_bytes();
        ended_ = true;
        session::close(out);
    }

    bool ended() const { return ended_; }

    // What undoes the front end's modes on the terminal.
    std::string leave_bytes() const {
        std::string out;
        painter_.append_reset(out);
        out += profile_.keypad_off;
        if (profile_.alternate_screen) out += leave_alternate;
        else out += "\x1b[H\x1b[2J";
        return out;
    }
    std::string reenter_bytes() const {
        std::string out;
        if (profile_.alternate_screen) out += "\x1b[?1047h";
        out += profile_.keypad_on;
        out += "\x1b[?25l";
        return out;
    }
    std::string enter_bytes() const {
        std::string out;
        if (profile_.alternate_screen) out += enter_alternate;
        out += profile_.keypad_on;
        out += "\x1b[?25l";
        return out;
    }

private:
    static constexpr int tty_in = STDIN_FILENO;
    static constexpr int bios_queue_room = 15;
    static constexpr std::size_t held_limit = 4096;
    std::deque<pc::key> held_;
    bool attributes_answered_ = false;

    static int on_key(TickitTerm*, TickitEventFlags flags, void* info, void* user) {
        if (!(flags & TICKIT_EV_FIRE)) return 0;
        auto* self = static_cast<terminal_host*>(user);
        const auto* k = static_cast<const TickitKeyEventInfo*>(info);
        const key_event e{k->type == TICKIT_KEYEV_TEXT, k->str ? k->str : "", k->mod};
        if (auto bios = bios_key(e, self->opts_.eight_bit_meta)) self->take_key(*bios);
        return 1;
    }

    // Keys beyond what the BIOS queue holds (a paste, fast repeat while the console is busy)
    // wait here, in order, instead of being dropped; a flood beyond `held_limit` is. Keys typed
    // while the terminal is too small for the picture are dropped.
    void take_key(pc::key k) {
        // While the size notice stands the console cannot be seen: its keys would act blind.
        if (layout_for(shape_of(current_.mode), size_.rows, size_.cols).too_small) return;
        if (held_.empty() && pc::queued_keys() < bios_queue_room) {
            pc::push_key(k);
        } else if (held_.size() < held_limit) {
            held_.push_back(k);
        }
    }
    // Moves held keys into the BIOS queue while it has room; true when any moved.
    bool pass_held_keys() {
        bool moved = false;
        while (!held_.empty() && pc::queued_keys() < bios_queue_room) {
            pc::push_key(held_.front());
            held_.pop_front();
            moved = true;
        }
        return moved;
    }

    void read_input() {
        char buffer[4096];
        const ssize_t n = ::read(tty_in, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            // The terminal has gone: end as a hang-up does.
            std::raise(SIGHUP);
            return;
        }
        if (n < 0) return;
        std::string to_decoder;
        std::vector<std::vector<int>> replies;
        filter_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), to_decoder, replies);
        if (!replies.empty()) attributes_answered_ = true;
        for (const auto& reply : replies) {
            if (opts_.allow_sixel && reports_sixel(reply) && !sixel_) {
                sixel_ = true;
                dirty_ = true;
            }
        }
        if (!to_decoder.empty()) tickit_term_input_push_bytes(decoder_.get(), to_decoder.data(), to_decoder.size());
    }

    void take_size() { size_ = session::terminal_size(); }

    // A program that ends at once (no driver) may end before the terminal has answered the
    // device attributes query; the answer would then arrive in cooked mode and stand echoed on
    // the user's command line. Wait for it a little, reading and dropping what comes.
    void await_attributes_answer() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!attributes_answered_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{tty_in, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(tty_in, buffer, sizeof buffer);
            if (n <= 0) return;
            std::string ignored;
            std::vector<std::vector<int>> replies;
            filter_.feed(std::string_view(buffer, static_cast<std::size_t>(n)), ignored, replies);
            if (!replies.empty()) attributes_answered_ = true;
        }
    }

    void draw_sixel(const mode_shape& shape, const layout& where) {
        const int cell_w = size_.pixel_width > 0 ? size_.pixel_width / size_.cols : 10;
        const int cell_h = size_.pixel_height > 0 ? size_.pixel_height / size_.rows : 20;
        // A picture reaching the bottom line would scroll the screen; it stops a line short.
        const int rows = where.top + where.rows >= size_.rows ? where.rows - 1 : where.rows;
        int w = where.cols * cell_w, h = rows * cell_h;
        w = std::min(w, h * 4 / 3);
        h = std::min(h, w * 3 / 4);
        const std::size_t bytes = static_cast<std::size_t>(graphics_bytes_per_line) * shape.rows;
        painter_.draw_image(where.top, where.left,
                            sixel_image(std::span(current_.graphics.data(), bytes), shape.columns, shape.rows, w, h), out_);
    }

    // The terminal's cursor put where the PC's stands in the picture.
    std::string pc_cursor_address() const {
        const mode_shape shape = shape_of(current_.mode);
        const layout where = layout_for(shape, size_.rows, size_.cols);
        if (where.too_small) return "\x1b[H";
        int row = current_.cursor_row, col = current_.cursor_column;
        if (shape.kind != display_kind::colour_text && shape.kind != display_kind::mono_text) row = col = 0;
        return "\x1b[" + std::to_string(where.top + row + 1) + ";" +
               std::to_string(where.left + col * std::max(1, where.cols / std::max(1, shape.columns)) + 1) + "H";
    }

    // The emulated screen printed on the normal screen, cursor where the PC left it.
    std::string final_screen() {
        capture(current_);
        std::string out;
        painter_.append_reset(out);
        out += profile_.keypad_off;
        const mode_shape shape = shape_of(current_.mode);
        int row = current_.cursor_row, col = current_.cursor_column;
        if (shape.kind != display_kind::colour_text && shape.kind != display_kind::mono_text) row = col = 0;
        if (!profile_.alternate_screen) {
            const layout where = layout_for(shape, size_.rows, size_.cols);
            if (!where.too_small) {
                // Same screen: the picture is there already; the cursor goes to the PC's.
                present();
                out += pc_cursor_address();
                return out;
            }
            // The terminal shows the size notice, not the picture: the screen to be read is
            // printed in its place, from the top.
            out += "\x1b[H\x1b[2J";
        } else {
            out += leave_alternate;
        }
        const layout picture = layout_for(shape, picture_rows, picture_columns);
        grid g;
        cursor_state ignored;
        render(current_, picture, false, g, ignored);
        out += final_screen_text(g, row, col * std::max(1, picture.cols / std::max(1, shape.columns)), size_.cols,
                                 profile_.depth);
        return out;
    }

    options opts_;
    terminal_profile profile_;
    std::unique_ptr<TickitTerm, tickit_deleter> decoder_;
    std::chrono::steady_clock::time_point started_;
    painter painter_;
    input_filter filter_;
    display_snapshot current_, drawn_;
    grid wanted_;
    std::string out_;
    session::size size_;
    bool dirty_ = true, sixel_ = false, suspended_ = false, ended_ = false;
};

std::unique_ptr<terminal_host> the_host;

TickitTerm* build_decoder(const std::string& termtype) {
    TickitTermBuilder builder{};
    builder.termtype = termtype.c_str();
    builder.open = TickitTermBuilder::TICKIT_NO_OPEN;
    builder.output_func = discard_output;
    builder.ti_hook = &terminfo_hook;
    TickitTerm* t = tickit_term_build(&builder);
    if (t) tickit_term_set_utf8(t, true);
    return t;
}

}  // namespace

bool start(const options& opts) {
    if (the_host && !the_host->ended()) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fputs("kestro: standard input and output must be a terminal (run it in a terminal window, not with "
                   "input or output redirected)\n",
                   stderr);
        return false;
    }
    terminal_profile profile = profile_for(std::getenv("TERM"), std::getenv("COLORTERM"), opts.force_16_colours);
    if (!profile.usable) {
        std::fprintf(stderr,
                     "kestro: the terminal type \"%s\" cannot place the cursor; set TERM to the type of your "
                     "terminal (for example xterm-256color)\n",
                     profile.termtype.c_str());
        return false;
    }
    TickitTerm* decoder = build_decoder(profile.termtype);
    if (!decoder) decoder = build_decoder("xterm");
    if (!decoder) {
        std::fputs("kestro: cannot set up the terminal's key decoder\n", stderr);
        return false;
    }
    // The host is made before the terminal is taken, so its leave bytes are known to the handlers.
    auto host = std::make_unique<terminal_host>(opts, profile, decoder);
    std::string error;
    if (!session::open(STDIN_FILENO, STDOUT_FILENO, host->leave_bytes(), error)) {
        std::fprintf(stderr, "kestro: %s\n", error.c_str());
        return false;
    }
    session::write_all(host->enter_bytes() + std::string(ask_device_attributes));
    the_host = std::move(host);
    the_host->watch_resizes();
    pc::install_host(*the_host);
    the_host->present();
    return true;
}

bool running() { return the_host && !the_host->ended(); }

}  // namespace term
