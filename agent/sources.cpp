// The four screen sources.
#include "agent/sources.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "agent/console_keyboard.hpp"
#include "agent/demo.hpp"
#include "agent/key_bytes.hpp"
#include "agent/keyboard_lock.hpp"
#include "agent/pty_program.hpp"
#include "agent/raw_terminal.hpp"
#include "agent/screen_file.hpp"
#include "agent/terminal_cover.hpp"
#include "agent/terminal_screen.hpp"
#include "agent/vcsa.hpp"
#include "pc/host.hpp"

namespace agent {
namespace {

class demo_screen final : public screen_source {
public:
    demo_screen(std::uint8_t mode, std::string station) { start_demo(mode, std::move(station)); }
    ~demo_screen() override { reset_demo(); }
};

// A screen file, loaded again when it is replaced or rewritten, so that a script can change what
// the workstation shows (a new text, another mode) while consoles watch.
class file_screen final : public screen_source {
public:
    file_screen(std::string path, std::optional<std::uint8_t> mode)
        : path_(std::move(path)), mode_(mode) {
        seen_ = signature();
    }

    void refresh() override {
        const file_signature now = signature();
        if (now == seen_) return;
        seen_ = now;
        std::string error;
        if (!load_screen_file(path_, mode_, error))
            std::fprintf(stderr, "kestro-agent: %s (the last screen stays)\n", error.c_str());
    }

private:
    struct file_signature {
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const file_signature& o) const {
            return inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
                   modified.tv_nsec == o.modified.tv_nsec;
        }
    };
    file_signature signature() const {
        struct stat st{};
        if (::stat(path_.c_str(), &st) != 0) return seen_;  // gone for now: keep what is shown
        return {st.st_ino, st.st_size, st.st_mtim};
    }

    std::string path_;
    std::optional<std::uint8_t> mode_;
    file_signature seen_{};
};

// A virtual console: a box is drawn into the console itself (the person at it sees it, and
// display memory is read from it), kept on top of what is written there; a lock switches the
// console's keyboard off.
class vcsa_screen final : public screen_source {
public:
    vcsa_screen(std::unique_ptr<vcsa_console> c, const std::string& device, bool keys)
        : console_(std::move(c)), cells_(*console_), keyboard_lock_(device) {
        if (keys) keyboard_ = console_keyboard::open(device, why_no_keys_);
        keyboard_lock_.recover();
    }
    ~vcsa_screen() override { cover_station(std::nullopt); }
    void refresh() override {
        tend();
        console_->refresh();
    }
    bool covers_display_memory() const override { return !console_->writable(); }
    void cover_station(const std::optional<cover>& c) override {
        if (!console_->writable() || !cells_.load()) return;
        overlay_.show(c, cells_);
        cells_.store();
    }
    void tend() override {
        if (!console_->writable() || !overlay_.showing() || !cells_.load()) return;
        overlay_.keep(cells_);
        cells_.store();
    }
    bool ignore_station_keyboard(bool ignore, std::string& why) override {
        if (!ignore) {
            keyboard_lock_.switch_back();
            return true;
        }
        return keyboard_lock_.switch_off(why);
    }
    std::size_t type_keys(std::span<const station::key_press> keys) override {
        return keyboard_ ? keyboard_->type(keys) : 0;
    }
    std::optional<std::string> keys_unavailable() const override {
        if (keyboard_) return std::nullopt;
        return why_no_keys_.empty() ? "keys were not asked for (--control)" : why_no_keys_;
    }

private:
    std::unique_ptr<vcsa_console> console_;
    vcsa_console::cells cells_;
    cell_overlay overlay_;
    keyboard_lock keyboard_lock_;
    std::unique_ptr<console_keyboard> keyboard_;
    std::string why_no_keys_;
};

// Writes all of `bytes` to a blocking descriptor; false once it fails.
bool write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes what the program's terminal takes now; keys typed while it takes none are lost, as
// they would be on a terminal whose program stopped reading.
void offer(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

// Writes `bytes` to a non-blocking terminal if it has room for all of them now; a sequence cut
// in two could be read as two keys, so a short write is finished while the program reads.
bool write_whole(int fd, std::string_view bytes) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR) n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    offer(fd, std::span<const char>(bytes.data() + n, bytes.size() - static_cast<std::size_t>(n)));
    return true;
}

// A program in a pseudo-terminal, the person's terminal passed through to it: keys from our
// standard input go to it, its output goes to our standard output and into libvterm.
class program_screen final : public screen_source {
public:
    bool start(const std::vector<std::string>& command, std::string& error) {
        program_ = pty_program::start(command, terminal_.saved(), error);
        if (!program_) return false;
        // Without a terminal of ours, nobody else answers the program's queries.
        if (!terminal_.saved()) screen_.on_answer([this](std::span<const char> s) { offer(program_->master(), s); });
        output_watch_ = pc::watch_descriptor(program_->master(), [this] { copy_output(); });
        input_watch_ = pc::watch_descriptor(STDIN_FILENO, [this] { copy_input(); });
        return true;
    }
    ~program_screen() override {
        if (output_watch_) pc::unwatch_descriptor(output_watch_);
        if (input_watch_) pc::unwatch_descriptor(input_watch_);
    }

    void refresh() override { screen_.paint(); }

    // Each key goes whole or not at all: a key whose bytes the terminal cannot take now waits for
    // the next request (the sender resends from the last key acknowledged).
    std::size_t type_keys(std::span<const station::key_press> keys) override {
        std::size_t typed = 0;
        for (const station::key_press& k : keys) {
            const std::string bytes = terminal_bytes(k);
            if (!bytes.empty() && !write_whole(program_->master(), bytes)) break;
            ++typed;
        }
        return typed;
    }
    std::optional<std::string> keys_unavailable() const override { return std::nullopt; }

    // A box on the agent's own terminal too, kept over the program's output; a lock's notice
    // covers all of it there.
    void cover_station(const std::optional<cover>& c) override {
        if (shown_) restore_terminal();
        cover_ = c;
        shown_.reset();
        if (cover_) {
            shown_ = lay_out(*cover_, terminal_columns, terminal_rows, false);
            draw_cover();
        }
    }
    // The person's keys come through our standard input when it is a terminal.
    bool station_keys_seen() const override { return terminal_.saved().has_value() && input_watch_ != 0; }
    bool take_station_key() override { return std::exchange(key_taken_, false); }
    bool ignore_station_keyboard(bool ignore, std::string&) override {
        ignoring_keys_ = ignore;
        return true;
    }

    // Ends with the program: when it has exited, or when its terminal hung up because every
    // process that had it open has gone.
    std::optional<int> ended() override {
        if (!hung_up_ && !program_->exit_code()) return std::nullopt;
        if (output_watch_) copy_output();  // what it wrote last
        return program_->exit_code().value_or(0);
    }

private:
    void copy_output() {
        for (int i = 0; i < 16; ++i) {
            const ssize_t n = ::read(program_->master(), buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) {
                // The terminal hung up: the program (and all that shared its terminal) ended.
                hung_up_ = true;
                pc::unwatch_descriptor(output_watch_);
                output_watch_ = 0;
                return;
            }
            const std::span<const char> bytes(buffer_.data(), static_cast<std::size_t>(n));
            screen_.write(bytes);
            if (stdout_open_) stdout_open_ = write_all(STDOUT_FILENO, bytes);
            if (shown_) draw_cover();  // kept on top of what the program just wrote
            // A read short of the buffer took all there was: more wakes the agent again.
            if (static_cast<std::size_t>(n) < buffer_.size()) return;
        }
    }

    void draw_cover() {
        if (!stdout_open_ || !shown_) return;
        const std::string out = cover_->what == cover::kind::lock
                                    ? covering_sequences(*shown_, terminal_columns, terminal_rows)
                                    : box_sequences(*shown_);
        stdout_open_ = write_all(STDOUT_FILENO, out);
    }

    // The program's cells where the box was (the whole screen after a lock), as they are now.
    void restore_terminal() {
        if (!stdout_open_) return;
        const bool whole = cover_->what == cover::kind::lock;
        const std::string out = whole ? screen_.draw_back(0, 0, terminal_columns, terminal_rows)
                                      : screen_.draw_back(shown_->left, shown_->top, shown_->width, shown_->height);
        stdout_open_ = write_all(STDOUT_FILENO, out);
    }

    void copy_input() {
        const ssize_t n = ::read(STDIN_FILENO, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            // No more input (end of file or none to read): the program goes on without it.
            pc::unwatch_descriptor(input_watch_);
            input_watch_ = 0;
            return;
        }
        // While locked the station's own keys go nowhere; a message takes the first key away
        // with it (the key goes no further, as a dialog's would not).
        if (ignoring_keys_) return;
        if (cover_ && cover_->key_dismisses) {
            key_taken_ = true;
            return;
        }
        offer(program_->master(), std::span<const char>(buffer_.data(), static_cast<std::size_t>(n)));
    }

    raw_terminal terminal_;  // made first, undone last
    terminal_screen screen_;
    std::unique_ptr<pty_program> program_;
    std::array<char, 4096> buffer_{};
    pc::event_id output_watch_ = 0, input_watch_ = 0;
    bool hung_up_ = false;
    bool stdout_open_ = true;
    std::optional<cover> cover_;
    std::optional<box> shown_;  // the box as laid out on the program's terminal
    bool key_taken_ = false, ignoring_keys_ = false;
};

}  // namespace

std::unique_ptr<screen_source> demo_source(std::uint8_t mode, std::string station) {
    return std::make_unique<demo_screen>(mode, std::move(station));
}

std::unique_ptr<screen_source> file_source(const std::string& path, std::optional<std::uint8_t> mode,
                                           std::string& error) {
    if (!load_screen_file(path, mode, error)) return nullptr;
    return std::make_unique<file_screen>(path, mode);
}

std::unique_ptr<screen_source> vcsa_source(const std::string& device, std::string& error, bool keys) {
    auto console = vcsa_console::open(device, error);
    if (!console) return nullptr;
    return std::make_unique<vcsa_screen>(std::move(console), device, keys);
}

std::unique_ptr<screen_source> program_source(const std::vector<std::string>& command, std::string& error) {
    auto source = std::make_unique<program_screen>();
    if (!source->start(command, error)) return nullptr;
    source->refresh();
    return source;
}

}  // namespace agent
