// A text file as the viewer shows it, read where it is and indexed as it is needed, so that
// memory stays a small fraction of the file and the first screen shows before a large file is
// read to its end.
//
// DOS text rules (pc/dos_text.hpp): carriage returns are dropped, a Ctrl-Z ends the text, a line
// feed ends a line, tabs stop at every eighth column. The character set follows the one rule
// (pc/text_encoding.hpp) over the whole text; until the text has been read to its end, the
// verdict is that of the part read so far.
//
// The index keeps one mark (line number, byte offset) per 256 lines, or sooner after 64 KiB:
// a line is found from the mark before it by reading forward, at most 64 KiB and one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pc/text_encoding.hpp"
#include "pc/unique_fd.hpp"

namespace viewer {

class indexed_text {
public:
    // Opens a regular file (a directory, a device or a FIFO is refused, with the reason).
    static std::error_code open(const std::filesystem::path& path, indexed_text& out);
    // The text of `bytes`, held in memory (tests, small texts).
    static indexed_text of_bytes(std::string bytes);

    // Reads on through about `budget` more bytes; returns whether the text is read to its end.
    bool index_some(std::size_t budget = 4u << 20);
    // Reads on until `lines` lines are known or the text ends.
    void index_lines(std::size_t lines);
    void index_all();

    bool complete() const { return ended_; }
    // Lines known: every line whose end has been read, and the last one once the text ended.
    std::size_t line_count() const;
    // Columns of the widest line known.
    std::size_t widest() const;
    pc::text_encoding encoding() const;

    // Code page 437 cells of `count` lines from line `first` (below line_count()), columns
    // `left` to `left + width - 1` of each; a short line gives fewer cells, tabs give blanks.
    std::vector<std::string> rows(std::size_t first, std::size_t count, std::size_t left, std::size_t width) const;

private:
    struct mark {
        std::uint64_t line, offset;
    };
    class reader;

    std::size_t read_at(std::uint64_t offset, char* to, std::size_t n) const;
    void scan(std::string_view piece, std::uint64_t at);
    void end_line(std::uint64_t next_line_start);

    pc::unique_fd fd_;
    std::string bytes_;      // the text when held in memory
    bool in_memory_ = false;
    std::uint64_t size_ = 0;          // bytes of the file when it was opened
    std::uint64_t scanned_ = 0;       // bytes read by the index so far
    std::uint64_t text_end_ = 0;      // where the text ends (a Ctrl-Z, or the file's end) once ended_
    bool ended_ = false;
    bool byte_order_mark_ = false;    // the file begins with one (no character in UTF-8)

    std::vector<mark> marks_{{0, 0}};
    std::uint64_t lines_ = 0;         // lines ended by a line feed
    bool line_open_ = false;          // the current line has a character
    std::size_t column_cp437_ = 0, column_utf8_ = 0;  // the current line's width, read each way
    std::size_t widest_cp437_ = 0, widest_utf8_ = 0;
    pc::utf8_check check_;
    pc::charset_choice choice_ = pc::charset_choice::automatic;
};

}  // namespace viewer
