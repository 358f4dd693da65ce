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
//
// The end of a text can be shown before the index gets there: its last lines are found by
// reading backwards from the end of the file, and lines near them by their byte offsets. Until
// the index reaches the end, the end is the file's, or the first Ctrl-Z met near it; a Ctrl-Z
// further up shows once the index reaches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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

    // Lines known by where they begin rather than by their number.
    struct place {
        std::uint64_t offset = 0;  // where a line begins
        std::size_t lines = 0;     // lines moved to get there
    };
    // Where the end of the text stands as far as it is known.
    std::uint64_t known_end() const { return ended_ ? text_end_ : tail_end_; }
    // The start of the line `lines` lines above the known end (the last line is 1 above it),
    // or of the first line with fewer moved; read backwards, whatever the index has read.
    place last_lines(std::size_t lines);
    // The start of the line `lines` above the one that begins at `line_start`, or of the first
    // line with fewer moved.
    place lines_above(std::uint64_t line_start, std::size_t lines);
    // The start of the line `lines` below the one that begins at `line_start`; the caller
    // knows that many lines follow it.
    place lines_below(std::uint64_t line_start, std::size_t lines) const;
    // As rows(), from the line that begins at `line_start`, up to the known end.
    std::vector<std::string> rows_at(std::uint64_t line_start, std::size_t count, std::size_t left,
                                     std::size_t width) const;
    // Columns of the widest of `count` lines from the one that begins at `line_start`.
    std::size_t widest_at(std::uint64_t line_start, std::size_t count) const;
    // The number of the line that begins at `line_start` (from 0), once the index has read
    // past it; nothing before that, or when it begins at or past the text's end.
    std::optional<std::size_t> line_number_at(std::uint64_t line_start) const;

private:
    struct mark {
        std::uint64_t line, offset;
    };
    class reader;
    struct back_search {
        std::optional<std::uint64_t> found;  // where the line feed sought stands
        std::size_t seen = 0;                // line feeds passed
    };

    std::size_t read_at(std::uint64_t offset, char* to, std::size_t n) const;
    void scan(std::string_view piece, std::uint64_t at);
    void add_to_line(std::string_view stretch, std::uint64_t at);
    void end_line(std::uint64_t next_line_start);
    std::uint64_t offset_of_line(std::size_t line) const;
    std::vector<std::string> rows_from(std::uint64_t offset, std::size_t count, std::size_t left, std::size_t width,
                                       std::uint64_t limit) const;
    back_search line_feeds_below(std::uint64_t below, std::size_t n);
    place up_from(std::uint64_t from, bool line_start, std::size_t lines);
    bool holds_character(std::uint64_t from, std::uint64_t to) const;
    void check_tail(std::uint64_t from, std::uint64_t to);

    pc::unique_fd fd_;
    std::string bytes_;      // the text when held in memory
    bool in_memory_ = false;
    std::uint64_t size_ = 0;          // bytes of the file when it was opened
    std::uint64_t scanned_ = 0;       // bytes read by the index so far
    std::uint64_t text_end_ = 0;      // where the text ends (a Ctrl-Z, or the file's end) once ended_
    bool ended_ = false;
    std::uint64_t tail_end_ = 0;      // the end before the index gets there: the file's, or a Ctrl-Z near it
    bool byte_order_mark_ = false;    // the file begins with one (no character in UTF-8)

    std::vector<mark> marks_{{0, 0}};
    std::uint64_t lines_ = 0;         // lines ended by a line feed
    bool line_open_ = false;          // the current line has a character
    std::size_t column_cp437_ = 0, column_utf8_ = 0;  // the current line's width, read each way
    std::size_t widest_cp437_ = 0, widest_utf8_ = 0;
    pc::utf8_check check_;
    pc::utf8_check tail_check_;       // the lines read from the end, ahead of the index
    pc::charset_choice choice_ = pc::charset_choice::automatic;
};

}  // namespace viewer
