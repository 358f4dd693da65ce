// The terminal's byte stream split into key bytes, pastes, mouse reports and colour answers.
#include "watch/ui/terminal_input.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "term/keys.hpp"

namespace watch {
namespace {

constexpr std::string_view paste_start = "\x1b[200~", paste_end = "\x1b[201~";
constexpr std::string_view mouse_start = "\x1b[<", background_start = "\x1b]11;";
// An answer longer than this is no answer of ours: the bytes go on as keys.
constexpr std::size_t longest_sequence = 64;
// A paste is handed on in pieces of at most this many bytes, so that a long one needs no
// buffer of its own size.
constexpr std::size_t paste_piece = 4096;

bool is_prefix(std::string_view whole, std::string_view s) { return whole.substr(0, s.size()) == s; }

// "1;2;3" up to `final`: the numbers, or nothing when anything else is there.
std::optional<std::array<int, 3>> three_numbers(std::string_view s) {
    std::array<int, 3> n{};
    for (std::size_t k = 0; k < 3; ++k) {
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n[k]);
        if (ec != std::errc()) return std::nullopt;
        s.remove_prefix(static_cast<std::size_t>(end - s.data()));
        if (k < 2) {
            if (s.empty() || s.front() != ';') return std::nullopt;
            s.remove_prefix(1);
        }
    }
    if (!s.empty()) return std::nullopt;
    return n;
}

mouse_report mouse_from(int b, int x, int y, bool release) {
    mouse_report m;
    m.col = std::max(0, x - 1);
    m.row = std::max(0, y - 1);
    if (b & 4) m.modifiers |= term::mod_shift;
    if (b & 8) m.modifiers |= term::mod_alt;
    if (b & 16) m.modifiers |= term::mod_ctrl;
    m.button = b & 3;
    if (b & 64) m.what = m.button == 0 ? mouse_report::action::wheel_up : mouse_report::action::wheel_down;
    else if (b & 32) m.what = mouse_report::action::motion;
    else m.what = release ? mouse_report::action::release : mouse_report::action::press;
    return m;
}

// "ffff" or "ff" (any of 1-4 hex digits): the colour component scaled to 0-255.
std::optional<int> component(std::string_view hex) {
    if (hex.empty() || hex.size() > 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
    const unsigned top = (1u << (4 * hex.size())) - 1;
    return static_cast<int>(value * 255 / top);
}

// "rgb:RRRR/GGGG/BBBB" as xterm answers.
std::optional<background_report> colour_from(std::string_view s) {
    if (!is_prefix(s, "rgb:")) return std::nullopt;
    s.remove_prefix(4);
    std::array<int, 3> c{};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t slash = k < 2 ? s.find('/') : s.size();
        if (slash == std::string_view::npos) return std::nullopt;
        const auto v = component(s.substr(0, slash));
        if (!v) return std::nullopt;
        c[k] = *v;
        s.remove_prefix(std::min(s.size(), slash + 1));
    }
    return background_report{c[0], c[1], c[2]};
}

}  // namespace

bool background_report::light() const {
    // Relative luminance (Rec. 709 weights) above the middle.
    return 2126 * red + 7152 * green + 722 * blue > 10000 * 128;
}

terminal_input::match terminal_input::sequence_at(std::string_view s, std::size_t& length, input_piece& piece) const {
    for (std::string_view start : {paste_start, mouse_start, background_start}) {
        if (s.size() < start.size()) {
            if (is_prefix(start, s)) return match::partial;
            continue;
        }
        if (!is_prefix(s, start)) continue;
        if (start == paste_start) {
            piece.what = input_piece::kind::paste;  // its text follows
            length = start.size();
            return match::whole;
        }
        if (start == mouse_start) {
            const std::size_t end = s.find_first_of("Mm", start.size());
            if (end == std::string_view::npos) return s.size() < longest_sequence ? match::partial : match::none;
            const auto n = three_numbers(s.substr(start.size(), end - start.size()));
            if (!n) return match::none;
            piece.what = input_piece::kind::mouse;
            piece.mouse = mouse_from((*n)[0], (*n)[1], (*n)[2], s[end] == 'm');
            length = end + 1;
            return match::whole;
        }
        // The colour answer ends with BEL or ST (ESC \).
        std::size_t end = s.find_first_of("\a\x1b", start.size());
        if (end == std::string_view::npos) return s.size() < longest_sequence ? match::partial : match::none;
        std::size_t after = end + 1;
        if (s[end] == '\x1b') {
            if (end + 1 >= s.size()) return match::partial;
            if (s[end + 1] != '\\') return match::none;
            after = end + 2;
        }
        const auto colour = colour_from(s.substr(start.size(), end - start.size()));
        if (!colour) return match::none;
        piece.what = input_piece::kind::background;
        piece.background = *colour;
        length = after;
        return match::whole;
    }
    return match::none;
}

void terminal_input::add_key_bytes(std::string_view b, std::vector<input_piece>& out) {
    if (b.empty()) return;
    if (out.empty() || out.back().what != input_piece::kind::key_bytes) out.push_back({});
    out.back().bytes += b;
}

void terminal_input::add_paste(std::string_view b, std::vector<input_piece>& out) {
    while (!b.empty()) {
        if (out.empty() || out.back().what != input_piece::kind::paste || out.back().bytes.size() >= paste_piece)
            out.push_back({input_piece::kind::paste, {}, {}, {}});
        const std::size_t n = std::min(b.size(), paste_piece - out.back().bytes.size());
        out.back().bytes += b.substr(0, n);
        b.remove_prefix(n);
    }
}

void terminal_input::feed(std::string_view bytes, std::vector<input_piece>& out) {
    std::string joined;
    if (!held_.empty()) {
        joined = std::move(held_) + std::string(bytes);
        held_.clear();
        bytes = joined;
    }
    while (!bytes.empty()) {
        if (in_paste_) {
            const std::size_t end = bytes.find(paste_end);
            if (end != std::string_view::npos) {
                add_paste(bytes.substr(0, end), out);
                bytes.remove_prefix(end + paste_end.size());
                in_paste_ = false;
                continue;
            }
            // The end marker may be cut off: keep what could be its start.
            std::size_t keep = 0;
            for (std::size_t k = std::min(bytes.size(), paste_end.size() - 1); k > 0; --k) {
                if (is_prefix(paste_end, bytes.substr(bytes.size() - k))) {
                    keep = k;
                    break;
                }
            }
            add_paste(bytes.substr(0, bytes.size() - keep), out);
            held_ = std::string(bytes.substr(bytes.size() - keep));
            return;
        }
        const std::size_t esc = bytes.find('\x1b');
        if (esc == std::string_view::npos) {
            add_key_bytes(bytes, out);
            return;
        }
        add_key_bytes(bytes.substr(0, esc), out);
        bytes.remove_prefix(esc);
        std::size_t length = 0;
        input_piece piece;
        switch (sequence_at(bytes, length, piece)) {
            case match::partial:
                // A lone Escape is the Escape key: the decoder's own wait tells it from a sequence.
                if (bytes.size() == 1) {
                    add_key_bytes(bytes, out);
                    return;
                }
                held_ = std::string(bytes);
                return;
            case match::none:
                add_key_bytes(bytes.substr(0, 1), out);
                bytes.remove_prefix(1);
                break;
            case match::whole:
                if (piece.what == input_piece::kind::paste) in_paste_ = true;
                else out.push_back(std::move(piece));
                bytes.remove_prefix(length);
                break;
        }
    }
}

void terminal_input::flush(std::vector<input_piece>& out) {
    if (held_.empty()) return;
    if (in_paste_) add_paste(held_, out);
    else add_key_bytes(held_, out);
    held_.clear();
}

std::vector<pasted_key> pasted_keys(std::string_view text) {
    std::vector<pasted_key> keys;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            keys.push_back({"Enter"});
            i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        ++i;
        if (c == '\t') keys.push_back({"Tab"});
        else if (c == 0x7F || c == 0x08) keys.push_back({"Backspace"});
        else if (c == 0x1B) keys.push_back({"Escape"});
        else if (c >= 1 && c <= 26) keys.push_back({std::string("C-") + static_cast<char>('a' + c - 1), false, term::mod_ctrl});
        else if (c < 0x20) continue;  // no key types these
        else {
            // A whole UTF-8 character: its lead byte says how many follow.
            std::size_t n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            n = std::min(n, text.size() - i);
            keys.push_back({std::string(text.substr(i - 1, n + 1)), true});
            i += n;
        }
    }
    return keys;
}

}  // namespace watch
