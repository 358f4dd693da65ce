// The terminal host: the pc::host that the emulated PC runs on when it has a terminal. It
// presents the display (snapshot, render, paint only what changed), waits for keys and the
// watched descriptors, follows resizes, and hands the terminal to child programs. The pieces it
// drives each have their own file: key_decoder, key_queue, attributes_wait, sixel_placement,
// kept_screen, and the escape strings in sequences.hpp.
#include "term/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos.hpp"
#include "pc/host.hpp"
#include "term/attributes_wait.hpp"
#include "term/display.hpp"
#include "term/graphics.hpp"
#include "term/input_filter.hpp"
#include "term/kept_screen.hpp"
#include "term/key_decoder.hpp"
#include "term/key_queue.hpp"
#include "term/keys.hpp"
#include "term/painter.hpp"
#include "term/profile.hpp"
#include "term/renderer.hpp"
#include "term/sequences.hpp"
#include "term/session.hpp"
#include "term/sixel_placement.hpp"

namespace term {
namespace {

class terminal_host final : public pc::host {
public:
    terminal_host(const options& opts, terminal_profile profile)
        : opts_(opts), profile_(std::move(profile)), started_(std::chrono::steady_clock::now()) {
        painter_.depth = profile_.depth;
        painter_.shape_control = profile_.shape;
        painter_.caps = profile_.output;
        take_size();
    }
    // Decoded keys come back to the host through the handler given here.
    bool make_decoder() {
        auto on_key = [this](const key_event& e) {
            if (auto bios = bios_key(e, opts_.eight_bit_meta)) take_key(*bios);
            key_start_ = fed_.size();  // the next key's bytes start after this one's
        };
        decoder_ = key_decoder::for_terminal(profile_.termtype, on_key);
        if (!decoder_) decoder_ = key_decoder::for_terminal("xterm", on_key);
        return decoder_ != nullptr;
    }
    // A resize wakes the idle wait through the session's pipe (open once the session is).
    void watch_resizes() {
        pc::watch_descriptor(session::resize_fd(), [this] { resize_signalled_ = true; });
    }
    // Lives until the process ends; the PC's event table may already be gone by then, so the
    // resize watch is not taken back.

    pc::duration now() const override { return std::chrono::steady_clock::now() - started_; }

    void idle(pc::duration longest) override {
        present();
        if (keys_.pass_held()) return;  // a key the program is waiting for is there now
        pc::duration timeout = longest;
        // A lone Escape waits only as long as the decoder's short timeout for the rest of a sequence.
        const int pending_ms = decoder_->pending_timeout_ms();
        if (pending_ms >= 0) timeout = std::min<pc::duration>(timeout, std::chrono::milliseconds(pending_ms));
        if (pc::serve_events(timeout, tty_in)) read_input();
        decoder_->pending_timeout_ms();
        if (leave_code_ >= 0) pc::exit(leave_code_);
        // The pipe is read only when the wait saw it readable.
        if (std::exchange(resize_signalled_, false) && session::take_resize()) {
            take_size();
            repaint_all();
            present();
        }
    }

    void present() override {
        if (suspended_ || ended_) return;
        capture(current_);
        if (!dirty_ && same_picture(current_, drawn_)) return;
        if (current_.mode_changes != drawn_.mode_changes) repaint_all();  // a mode set clears the display
        drawn_ = current_;
        dirty_ = false;
        const mode_shape shape = shape_of(current_.mode);
        const layout where = layout_now();
        const bool pixels = sixel_ && shape.kind == display_kind::graphics && !where.too_small;
        cursor_state cursor;
        render(current_, where, pixels, wanted_, cursor);
        out_.clear();
        // A whole repaint also selects the ASCII set again, in case anything changed it.
        if (full_repaint_) out_ += sequences::ascii_character_set;
        full_repaint_ = false;
        painter_.update(wanted_, cursor, out_);
        if (pixels) draw_sixel(shape, where);
        session::write_all(out_);
    }

    // A command writes over the console's screen from where the PC cursor stands, as on the
    // PC: the terminal stays on the console's screen (so the user's own screen from before the
    // console is untouched by it), in its normal modes with the cursor shown.
    // Keys typed ahead of the command (in the same read as the Enter that started it, or
    // after) are the command's: they go back into the terminal's input for it to read, and
    // the console does not get them after the command ends.
    void suspend() override {
        if (suspended_ || ended_) return;
        present();
        const std::string typeahead = take_typeahead();
        std::string out;
        painter_.append_reset(out);
        out += profile_.keypad_off;
        out += pc_cursor_address(current_, size_, rules());
        out += sequences::cursor_shown;
        session::write_all(out);
        session::set_reenter(std::string(sequences::enter_alternate) + std::string(sequences::cursor_shown));
        session::cooked();
        give_to_terminal_input(typeahead);
        suspended_ = true;
    }

    // A command stopped by Ctrl+Z: this program stops with it (the terminal given back as at
    // the end) and, once continued, the command gets the terminal again.
    void stop_with_child() override {
        if (ended_) return;
        session::stop_process();
    }

    void resume() override {
        if (!suspended_ || ended_) return;
        // Whatever the child left the terminal in, it is taken again from scratch. A full-screen
        // child may have left the alternate screen on its way out; going back to it without
        // saving the cursor again keeps the user's cursor for the console's own end.
        session::raw();
        session::write_all(reenter_bytes());
        session::set_reenter(enter_bytes());
        suspended_ = false;
        take_size();
        repaint_all();
        present();
    }

    void shutdown(bool keep_screen) override {
        if (ended_) return;
        await_attributes_answer(tty_in, filter_, attributes_answered_);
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
        if (profile_.alternate_screen) out += sequences::leave_alternate;
        else out += sequences::clear_from_home;
        out += sequences::ascii_character_set;
        return out;
    }
    std::string reenter_bytes() const {
        std::string out;
        if (profile_.alternate_screen) out += sequences::reenter_alternate;
        out += sequences::ascii_character_set;
        out += profile_.keypad_on;
        out += sequences::cursor_hidden;
        return out;
    }
    std::string enter_bytes() const {
        std::string out;
        if (profile_.alternate_screen) out += sequences::enter_alternate;
        out += sequences::ascii_character_set;
        out += profile_.keypad_on;
        out += sequences::cursor_hidden;
        return out;
    }

private:
    static constexpr int tty_in = STDIN_FILENO;

    // Keys typed while the size notice stands are dropped: the program cannot be seen, so they
    // would act blind. Escape, q and Ctrl+C leave instead, as the notice says.
    void take_key(pc::key k) {
        if (!layout_now().too_small) {
            keys_.take(k);
            record_key_bytes();
        } else if (k.ascii == 0x1B || k.ascii == 'q' || k.ascii == 'Q') {
            leave_code_ = 0;
        } else if (k.ascii == 0x03) {
            leave_code_ = 128 + SIGINT;
        }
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
        // One byte at a time, so that each key's own bytes are known (typeahead for a command).
        for (const char byte : to_decoder) {
            fed_.push_back(byte);
            decoder_->push(std::string_view(&byte, 1));
        }
        fed_.erase(0, key_start_);
        key_start_ = 0;
    }

    // The bytes of the keys taken and not yet read by the program, oldest first: one entry for
    // each key in the BIOS queue and in the key queue.
    void record_key_bytes() {
        key_bytes_.push_back(fed_.substr(key_start_));
        const std::size_t waiting = static_cast<std::size_t>(pc::queued_keys()) + keys_.held();
        while (key_bytes_.size() > waiting) key_bytes_.pop_front();
    }

    // The bytes of every key still waiting, taken away from the program.
    std::string take_typeahead() {
        const std::size_t waiting = static_cast<std::size_t>(pc::queued_keys()) + keys_.held();
        while (key_bytes_.size() > waiting) key_bytes_.pop_front();
        std::string bytes;
        for (const auto& k : key_bytes_) bytes += k;
        key_bytes_.clear();
        pc::clear_keys();
        keys_.drop_held();
        return bytes;
    }

    // Puts bytes into the terminal's input queue as if typed. Where the system does not allow
    // it they are dropped: they still do not reach the console after the command.
    static void give_to_terminal_input(std::string_view bytes) {
        for (const char byte : bytes) {
            if (::ioctl(tty_in, TIOCSTI, &byte) != 0) return;
        }
    }

    void take_size() { size_ = session::terminal_size(); }

    // The next present draws every cell again.
    void repaint_all() {
        painter_.invalidate();
        dirty_ = true;
        full_repaint_ = true;
    }

    fit_rules rules() const { return {opts_.program, opts_.spare_bottom_rows}; }
    layout layout_now() const { return layout_for(shape_of(current_.mode), size_.rows, size_.cols, rules()); }

    void draw_sixel(const mode_shape& shape, const layout& where) {
        const sixel_geometry box = sixel_box(size_, where);
        const std::size_t bytes = static_cast<std::size_t>(graphics_bytes_per_line) * shape.rows;
        painter_.draw_image(where.top, where.left,
                            sixel_image(std::span(current_.graphics.data(), bytes), shape.columns, shape.rows,
                                        box.picture.width, box.picture.height, box.canvas.width, box.canvas.height),
                            out_);
    }

    // The emulated screen printed on the normal screen, cursor where the PC left it.
    std::string final_screen() {
        capture(current_);
        std::string out;
        painter_.append_reset(out);
        out += profile_.keypad_off;
        out += sequences::ascii_character_set;
        if (!profile_.alternate_screen) {
            if (!layout_now().too_small) {
                // Same screen: the picture is there already; the cursor goes to the PC's.
                present();
                out += pc_cursor_address(current_, size_, rules());
                return out;
            }
            // The terminal shows the size notice, not the picture: the screen to be read is
            // printed in its place, from the top.
            out += sequences::clear_from_home;
        } else {
            out += sequences::leave_alternate;
        }
        out += kept_screen_text(current_, size_.cols, profile_.depth);
        return out;
    }

    options opts_;
    terminal_profile profile_;
    std::unique_ptr<key_decoder> decoder_;
    key_queue keys_;
    std::chrono::steady_clock::time_point started_;
    painter painter_;
    input_filter filter_;
    display_snapshot current_, drawn_;
    grid wanted_;
    std::string out_;
    session::size size_;
    bool dirty_ = true, full_repaint_ = true, sixel_ = false, suspended_ = false, ended_ = false;
    bool resize_signalled_ = false;  // the resize pipe was readable in the last wait
    bool attributes_answered_ = false;
    int leave_code_ = -1;
    std::string fed_;                    // bytes given to the decoder in this read
    std::size_t key_start_ = 0;          // where in fed_ the next key's bytes start
    std::deque<std::string> key_bytes_;  // the bytes of each waiting key  // a key under the size notice asked to leave with this code
};

std::unique_ptr<terminal_host> the_host;

}  // namespace

bool start(const options& opts) {
    if (the_host && !the_host->ended()) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "%s: standard input and output must be a terminal (run it in a terminal window, not with "
                     "input or output redirected)\n",
                     opts.program);
        return false;
    }
    terminal_profile profile = profile_for(std::getenv("TERM"), std::getenv("COLORTERM"), opts.force_16_colours);
    if (!profile.usable) {
        std::fprintf(stderr,
                     "%s: the terminal type \"%s\" cannot place the cursor; set TERM to the type of your "
                     "terminal (for example xterm-256color)\n",
                     opts.program, profile.termtype.c_str());
        return false;
    }
    // The host is made before the terminal is taken, so its leave bytes are known to the handlers.
    auto host = std::make_unique<terminal_host>(opts, profile);
    if (!host->make_decoder()) {
        std::fprintf(stderr, "%s: cannot set up the terminal's key decoder\n", opts.program);
        return false;
    }
    std::string error;
    if (!session::open(STDIN_FILENO, STDOUT_FILENO, host->leave_bytes(), host->enter_bytes(), error)) {
        std::fprintf(stderr, "%s: %s\n", opts.program, error.c_str());
        return false;
    }
    session::write_all(host->enter_bytes() + std::string(sequences::ask_device_attributes));
    the_host = std::move(host);
    the_host->watch_resizes();
    pc::install_host(*the_host);
    // Nothing is drawn before the program has drawn: its first wait presents the first frame.
    return true;
}

bool running() { return the_host && !the_host->ended(); }

}  // namespace term
