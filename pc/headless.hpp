// The headless back end: memory only, a virtual clock, scripted keys. Every unit test of the
// console runs on it. Time passes only when the program idles or pauses.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "pc/host.hpp"
#include "pc/keyboard_bios.hpp"

namespace pc {

class headless_host : public host {
public:
    duration now() const override { return now_; }
    // Advances the virtual clock by `longest`, or to the next timer if sooner; feeds the next
    // scripted key when the queue is empty. Readable descriptors are served without waiting.
    // A wait `forever` with no timer and no key to come is a stall at once.
    void idle(duration longest) override;
    bool real_clock() const override { return false; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }

    void advance(duration d);               // lets virtual time pass, running timers
    void script(key k) { script_.push_back(k); }
    void script_text(std::string_view ascii);  // letters and digits as their keys
    bool script_empty() const { return script_.empty(); }
    void clear_script() { script_.clear(); }

    // A program that waits for a key that will never come: after this much virtual time of
    // idling with no script left, idle() throws headless_stall.
    duration stall_limit = std::chrono::hours(1);
    int suspends = 0, resumes = 0;

private:
    duration now_{};
    duration idle_without_keys_{};
    std::deque<key> script_;
};

struct headless_stall {};

// The 4000 bytes of the 80x25 colour screen, character and attribute a cell.
using screen_bytes = std::array<std::uint8_t, 4000>;
screen_bytes screen_snapshot();

// Text of the 80x25 colour screen, one line a row, code page 437 bytes as they are.
std::string screen_text();
std::string screen_row(int row);                      // 1-based
std::uint8_t attribute_at(int column, int row);       // 1-based
std::uint8_t character_at(int column, int row);

// A fresh PC on a fresh headless host: memory, video, keyboard, console library, interrupts.
headless_host& reset_headless();

}  // namespace pc
