// An 80x25 terminal kept by libvterm, and its picture as a PC mode 3 page: each cell's character
// mapped back to code page 437 and its colours to the PC's, with the cursor where the terminal's
// stands. Only the rows libvterm says were damaged since the last paint are painted again.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

struct VTerm;

namespace agent {

inline constexpr int terminal_columns = 80, terminal_rows = 25;

class terminal_screen {
public:
    terminal_screen();
    ~terminal_screen();
    terminal_screen(const terminal_screen&) = delete;
    terminal_screen& operator=(const terminal_screen&) = delete;

    // Output of the program in the terminal.
    void write(std::span<const char> bytes);
    // Paints the mode 3 page's damaged rows and the cursor, when anything was written since the
    // last paint.
    void paint();
    // libvterm's report of cells that changed.
    void damaged(int first_row, int end_row);
    // Where the terminal's answers to a program's queries go (none: they are dropped).
    using answer_sink = std::function<void(std::span<const char>)>;
    void on_answer(answer_sink sink);
    // The sequences that draw the program's own cells of a rectangle again on a terminal that
    // shows its output (after a box over them), characters, colours and attributes as they are.
    std::string draw_back(int left, int top, int columns, int rows) const;

private:
    struct vterm_deleter {
        void operator()(VTerm* vt) const;
    };
    std::unique_ptr<VTerm, vterm_deleter> vt_;
    answer_sink answer_;
    bool changed_ = true;
    int first_damaged_ = 0, end_damaged_ = 0;  // rows [first, end) to paint; all at first
};

}  // namespace agent
