// kestro-watch's terminal: raw mode and the alternate screen for as long as it runs (given
// back at every way out, signals included), the grid of cells it shows sent through the
// painter (only cells that changed; an unchanged grid sends nothing), pictures in pixels
// (sixel) where the terminal answers that it draws them, and typed keys decoded by term/.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/grid.hpp"
#include "term/session.hpp"
#include "watch/ui/terminal_input.hpp"

namespace watch {

struct key {
    std::string name;  // the character typed (UTF-8), or the key's name: "Up", "Enter", "Escape"
    bool text = false;
    int modifiers = 0;  // term::mod_shift, mod_alt, mod_ctrl
    bool pasted = false;  // part of a paste: text for a station or a filter, never a command
    std::optional<mouse_report> mouse{};  // name "Mouse"
};

// A picture in pixels at a cell, drawn after the cells.
struct picture {
    int row = 0, col = 0;
    std::string sixel;
};

class terminal {
    struct opened {};

public:
    // `mouse`: ask the terminal to report clicks and the wheel (then selecting text with the
    // mouse needs Shift, as in every program that takes the mouse).
    static std::unique_ptr<terminal> open(bool mouse, std::string& error);
    ~terminal();

    term::session::size size() const { return size_; }
    // True once after the terminal was resized (the size is then new).
    bool take_resize();
    int input_fd() const;
    int resize_fd() const;
    bool sixel() const { return sixel_; }
    // True once after the terminal said it draws sixel.
    bool take_sixel_news();
    // The terminal's background colour, once it has answered the question (many never do).
    std::optional<background_report> background() const { return background_; }
    bool take_background_news() { return std::exchange(background_news_, false); }
    void ring_bell();
    // The window title: `text` with every control character left out.
    void set_title(std::string_view text);

    // Reads what was typed; decoded keys are added to `out`.
    void read_keys(std::vector<key>& out);
    // Milliseconds until a lone Escape counts as the Escape key (-1 when none waits), and the
    // keys that time has made.
    int pending_key_ms();
    void flush_pending(std::vector<key>& out);

    // Shows `g` (the terminal's size) and the pictures. Returns the bytes sent.
    std::size_t show(const term::grid& g, const term::cursor_state& cursor, const std::vector<picture>& pictures);
    // The next show redraws everything.
    void invalidate();

    struct state;
    terminal(opened, std::unique_ptr<state> s);

private:
    static constexpr int held_wait_ms = 50;
    void take_pieces(std::vector<input_piece>& pieces);

    std::unique_ptr<state> state_;
    std::optional<std::chrono::steady_clock::time_point> held_since_;
    term::session::size size_;
    bool sixel_ = false, sixel_news_ = false;
    std::optional<background_report> background_;
    bool background_news_ = false;
    std::string title_;
};

}  // namespace watch
