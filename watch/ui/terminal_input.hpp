// What the terminal sends besides keys, taken out of its byte stream before the key decoder
// sees it: bracketed pastes (the text between ESC[200~ and ESC[201~, never read as keys or
// escape sequences), SGR mouse reports (ESC[<b;x;yM or m) and the answer to the background
// colour question (OSC 11). Everything else passes on as key bytes, in order with the rest.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

struct mouse_report {
    enum class action { press, release, wheel_up, wheel_down, motion };
    action what = action::press;
    int button = 0;      // 0 left, 1 middle, 2 right
    int row = 0, col = 0;  // 0-based cell
    int modifiers = 0;     // term::mod_shift, mod_alt, mod_ctrl
};

struct background_report {
    int red = 0, green = 0, blue = 0;  // 0-255
    bool light() const;
};

struct input_piece {
    enum class kind { key_bytes, paste, mouse, background };
    kind what = kind::key_bytes;
    std::string bytes;  // key bytes, or pasted text (may come in several pieces for one paste)
    mouse_report mouse;
    background_report background;
};

class terminal_input {
public:
    // Splits `bytes` into pieces, in order. A sequence cut off at the end waits for the next feed.
    void feed(std::string_view bytes, std::vector<input_piece>& out);
    // Whether bytes wait for the rest of a sequence that may never come (Alt+[ is ESC [).
    bool holding() const { return !held_.empty(); }
    // Gives up waiting: what is held goes on as key bytes.
    void flush(std::vector<input_piece>& out);
    bool in_paste() const { return in_paste_; }

private:
    enum class match { none, partial, whole };
    match sequence_at(std::string_view s, std::size_t& length, input_piece& piece) const;
    void add_key_bytes(std::string_view b, std::vector<input_piece>& out);
    void add_paste(std::string_view b, std::vector<input_piece>& out);

    std::string held_;
    bool in_paste_ = false;
};

// The text of a paste as keys: characters, with CR, LF, Tab, Backspace and Escape named.
struct pasted_key {
    std::string name;  // as the key decoder names keys: "é", "Enter", "C-c"
    bool text = false;
    int modifiers = 0;
};
std::vector<pasted_key> pasted_keys(std::string_view text);

}  // namespace watch
