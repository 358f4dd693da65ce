// The text of a captured screen (tmux capture-pane, one line a row), read the ways the
// end-to-end tests ask about it: whether it holds a text, a row's text, the row a text is on,
// whether a row is a text alone.
#pragma once

#include <string>

namespace testsupport {

inline bool has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

// The text of row `row` (0-based), "" past the end.
inline std::string row_text(const std::string& screen, int row) {
    std::size_t start = 0;
    for (int r = 0; r < row; ++r) {
        start = screen.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    return screen.substr(start, screen.find('\n', start) - start);
}

// The first row holding `text`, or -1.
inline int row_of(const std::string& screen, const std::string& text) {
    std::size_t start = 0;
    for (int r = 0; start <= screen.size(); ++r) {
        const std::size_t end = std::min(screen.find('\n', start), screen.size());
        if (screen.substr(start, end - start).find(text) != std::string::npos) return r;
        if (end == screen.size()) break;
        start = end + 1;
    }
    return -1;
}

// Whether a row is `text` alone, blanks round it aside.
inline bool has_line(const std::string& screen, const std::string& text) {
    std::size_t start = 0;
    while (start < screen.size()) {
        const std::size_t end = std::min(screen.find('\n', start), screen.size());
        const std::string line = screen.substr(start, end - start);
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.substr(first, line.find_last_not_of(' ') - first + 1) == text) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace testsupport
