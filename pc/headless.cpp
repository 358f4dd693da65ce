// The headless back end: a virtual clock that moves only while the program idles, and keys fed
// from a script one at a time.
#include "pc/headless.hpp"

#include <algorithm>

#include "pc/conio.hpp"
#include "pc/interrupts.hpp"
#include "pc/memory.hpp"
#include "pc/pacing.hpp"
#include "pc/video_bios.hpp"

namespace pc {

void headless_host::advance(duration d) {
    const duration target = now_ + std::max(d, duration::zero());
    for (duration next = next_call_time(); next <= target; next = next_call_time()) {
        now_ = std::max(now_, next);
        run_due_calls(now_);
    }
    now_ = target;
}

void headless_host::idle(duration longest) {
    serve_events(duration::zero());
    if (queued_keys() == 0 && !script_.empty()) {
        push_key(script_.front());
        script_.pop_front();
        idle_without_keys_ = {};
        return;
    }
    const duration next = next_call_time();
    if (next != duration::max()) longest = std::min(longest, std::max(next - now_, duration::zero()));
    // Nothing will ever happen: the wait lasts until it counts as a stall.
    if (longest == forever) longest = std::max(stall_limit - idle_without_keys_, duration::zero()) + duration{1};
    advance(longest);
    if (queued_keys() == 0 && script_.empty()) {
        idle_without_keys_ += longest;
        if (idle_without_keys_ > stall_limit) {
            idle_without_keys_ = {};
            throw headless_stall{};
        }
    }
}

void headless_host::script_text(std::string_view ascii) {
    // US layout scan codes of the letter and digit keys.
    static constexpr std::string_view letters = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    for (char c : ascii) {
        const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        std::uint8_t scan = 0;
        if (lower >= '1' && lower <= '9') scan = static_cast<std::uint8_t>(0x02 + (lower - '1'));
        else if (lower == '0') scan = 0x0B;
        else if (lower == ' ') scan = 0x39;
        else if (auto at = letters.find(lower); at != std::string_view::npos && lower != '\0')
            scan = static_cast<std::uint8_t>(0x10 + at);
        script(key{scan, static_cast<std::uint8_t>(c)});
    }
}

std::uint8_t character_at(int column, int row) {
    return peek(colour_text_segment, static_cast<std::uint16_t>(((row - 1) * 80 + (column - 1)) * 2));
}

std::uint8_t attribute_at(int column, int row) {
    return peek(colour_text_segment, static_cast<std::uint16_t>(((row - 1) * 80 + (column - 1)) * 2 + 1));
}

screen_bytes screen_snapshot() {
    screen_bytes s;
    read_block(linear(colour_text_segment, 0), s);
    return s;
}

std::string screen_row(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += static_cast<char>(character_at(column, row));
    return text;
}

std::string screen_text() {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += screen_row(row) + "\n";
    return text;
}

headless_host& reset_headless() {
    static headless_host h;
    h = headless_host{};
    install_host(h);
    reset_events();
    reset_memory();
    reset_interrupts();
    reset_video();
    reset_conio();
    clear_keys();
    pacing::reset();
    return h;
}

}  // namespace pc
