// What a station shows over its screen for a console: a message (until the person there presses
// a key, where a key can reach the agent) or the notice of a lock. Laid out for a text screen of
// any size as a box of code page 437 cells, centred, with a double frame and a title; the same
// box on every kind of screen (display memory, a virtual console, the agent's own terminal).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace agent {

struct cover {
    enum class kind { message, lock };
    kind what = kind::message;
    std::vector<std::string> lines;  // code page 437; a lock's empty: the station's own notice
    bool key_dismisses = false;      // a message the person can take away with a key
    friend bool operator==(const cover&, const cover&) = default;
};

struct cell {
    std::uint8_t character = ' ', attribute = 0x07;
    friend bool operator==(const cell&, const cell&) = default;
};

struct box {
    int left = 0, top = 0, width = 0, height = 0;  // 0-based, on the screen it was laid out for
    std::vector<cell> cells;                       // row by row, width x height
    const cell& at(int column, int row) const { return cells[static_cast<std::size_t>(row * width + column)]; }
};

// The notice a lock without a text of its own shows.
inline constexpr std::string_view default_lock_notice = "This station is locked by the administrator.";

// The box of `c` on a screen of `columns` x `rows` (monochrome: mode 7's attributes). Lines
// longer than the screen allows wrap at a blank where they can; lines that do not fit any more
// are left out.
box lay_out(const cover& c, int columns, int rows, bool monochrome);

}  // namespace agent
