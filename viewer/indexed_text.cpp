// Reading, indexing and showing a text file piece by piece.
#include "viewer/indexed_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "pc/dos_text.hpp"

namespace viewer {
namespace {

namespace dos = pc::dos_text;

constexpr std::uint64_t lines_per_mark = 256;
constexpr std::uint64_t bytes_per_mark = 64 * 1024;
constexpr std::size_t read_size = 64 * 1024;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// What a stretch of a line without tabs holds that is no column: carriage returns in either
// character set, and in UTF-8 the bytes that continue a character. Counted 8 bytes at a time,
// as the index reads every byte of a file that may be large.
struct stretch_count {
    std::size_t returns = 0, continuations = 0;
};

// How many bytes of a word have their top bit set in `marks` (which has no other bits set).
std::size_t marked_bytes(std::uint64_t marks) {
    return static_cast<std::size_t>(((marks >> 7) * 0x0101010101010101u) >> 56);
}

stretch_count count_stretch(std::string_view s) {
    constexpr std::uint64_t high = 0x8080808080808080u, low = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t returns = 0x0D0D0D0D0D0D0D0Du;
    stretch_count n;
    std::size_t at = 0;
    for (; at + 8 <= s.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + at, sizeof word);
        const std::uint64_t x = word ^ returns;  // a carriage return is a zero byte here
        if (const std::uint64_t crs = ~(((x & low) + low) | x | low)) n.returns += marked_bytes(crs);
        if (const std::uint64_t continuing = word & ~(word << 1) & high) n.continuations += marked_bytes(continuing);  // 10xxxxxx
    }
    for (; at < s.size(); ++at) {
        n.returns += s[at] == dos::carriage_return;
        n.continuations += is_continuation(s[at]);
    }
    return n;
}

// The first `c` in `bytes`, or none.
const char* find_byte(std::string_view bytes, char c) {
    return static_cast<const char*>(std::memchr(bytes.data(), c, bytes.size()));
}

}  // namespace

// Reads forward from an offset, a buffer at a time, up to a limit; keeps at least one whole
// UTF-8 character (4 bytes) in view while the limit allows.
class indexed_text::reader {
public:
    reader(const indexed_text& text, std::uint64_t from, std::uint64_t limit)
        : text_(text), next_(from), limit_(limit) {}

    // The bytes in view, empty at the limit.
    std::string_view view() {
        if (end_ - at_ < 4 && next_ < limit_) refill();
        return {buffer_.data() + at_, end_ - at_};
    }
    void advance(std::size_t n) { at_ += std::min(n, end_ - at_); }  // within what view() gave
    std::uint64_t offset() const { return next_ - (end_ - at_); }

private:
    void refill() {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
                  buffer_.begin());
        end_ -= at_;
        at_ = 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(read_size, limit_ - next_));
        const std::size_t got = text_.read_at(next_, buffer_.data() + end_, want);
        if (got == 0) {
            limit_ = next_;  // the file became shorter: its text ends here
            return;
        }
        end_ += got;
        next_ += got;
    }

    const indexed_text& text_;
    std::uint64_t next_, limit_;
    std::array<char, read_size + 8> buffer_;
    std::size_t at_ = 0, end_ = 0;
};

std::error_code indexed_text::open(const std::filesystem::path& path, indexed_text& out) {
    out = indexed_text{};
    // stat(2) first: a directory or a device must not be read as if it were text (a FIFO or
    // /dev/zero would never end).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {errno, std::generic_category()};
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    pc::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return {errno ? errno : EACCES, std::generic_category()};
    if (::fstat(fd.get(), &info) != 0) return {errno, std::generic_category()};
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    out.fd_ = std::move(fd);
    out.size_ = out.tail_end_ = static_cast<std::uint64_t>(info.st_size);
    out.choice_ = pc::charset_setting();
    std::array<char, 3> start{};
    if (out.read_at(0, start.data(), start.size()) == start.size())
        out.byte_order_mark_ = std::string_view(start.data(), start.size()) == pc::utf8_byte_order_mark;
    // A read error on the first bytes is a file that cannot be read at all.
    if (out.size_ > 0 && out.read_at(0, start.data(), 1) == 0) return std::make_error_code(std::errc::io_error);
    return {};
}

indexed_text indexed_text::of_bytes(std::string bytes) {
    indexed_text text;
    text.bytes_ = std::move(bytes);
    text.in_memory_ = true;
    text.size_ = text.tail_end_ = text.bytes_.size();
    text.choice_ = pc::charset_setting();
    text.byte_order_mark_ = std::string_view(text.bytes_).starts_with(pc::utf8_byte_order_mark);
    return text;
}

std::size_t indexed_text::read_at(std::uint64_t offset, char* to, std::size_t n) const {
    if (in_memory_) {
        if (offset >= bytes_.size()) return 0;
        const std::size_t got = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::copy_n(bytes_.data() + offset, got, to);
        return got;
    }
    std::size_t total = 0;
    while (total < n) {
        const ssize_t got = ::pread(fd_.get(), to + total, n - total, static_cast<off_t>(offset + total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void indexed_text::end_line(std::uint64_t next_line_start) {
    widest_cp437_ = std::max(widest_cp437_, column_cp437_);
    widest_utf8_ = std::max(widest_utf8_, column_utf8_);
    column_cp437_ = column_utf8_ = 0;
    line_open_ = false;
    ++lines_;
    if (lines_ % lines_per_mark == 0 || next_line_start - marks_.back().offset >= bytes_per_mark)
        marks_.push_back({lines_, next_line_start});
}

// A stretch of the current line, tabs and carriage returns included, no line feed.
void indexed_text::add_to_line(std::string_view stretch, std::uint64_t at) {
    while (!stretch.empty()) {
        const std::size_t tab = stretch.find(dos::tab);
        const std::string_view run = stretch.substr(0, tab);
        if (!run.empty()) {
            const stretch_count n = count_stretch(run);
            const std::size_t characters = run.size() - n.returns;
            column_cp437_ += characters;
            // A UTF-8 character is one column, its first byte; the byte-order mark is none.
            column_utf8_ += characters - n.continuations - (byte_order_mark_ && at == 0 ? 1 : 0);
            if (characters > 0) line_open_ = true;
        }
        if (tab == std::string_view::npos) return;
        column_cp437_ = dos::next_tab_stop(column_cp437_);
        column_utf8_ = dos::next_tab_stop(column_utf8_);
        line_open_ = true;
        at += tab + 1;
        stretch.remove_prefix(tab + 1);
    }
}

void indexed_text::scan(std::string_view piece, std::uint64_t at) {
    for (std::size_t i = 0; i < piece.size();) {
        const std::size_t lf = piece.find(dos::line_feed, i);
        add_to_line(piece.substr(i, lf == std::string_view::npos ? std::string_view::npos : lf - i), at + i);
        if (lf == std::string_view::npos) return;
        end_line(at + lf + 1);
        i = lf + 1;
    }
}

bool indexed_text::index_some(std::size_t budget) {
    std::array<char, read_size> buffer;
    while (!ended_ && budget > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(read_size, size_ - scanned_));
        const std::size_t got = want == 0 ? 0 : read_at(scanned_, buffer.data(), want);
        std::string_view piece(buffer.data(), got);
        const std::size_t end = piece.find(dos::end_of_file);
        const bool last = got == 0 || end != std::string_view::npos;
        piece = piece.substr(0, end);
        check_.feed(piece);
        scan(piece, scanned_);
        scanned_ += piece.size();
        budget -= std::min(budget, std::max<std::size_t>(got, 1));
        if (last) {
            ended_ = true;
            text_end_ = scanned_;
            widest_cp437_ = std::max(widest_cp437_, column_cp437_);
            widest_utf8_ = std::max(widest_utf8_, column_utf8_);
        }
    }
    return ended_;
}

void indexed_text::index_lines(std::size_t lines) {
    while (!ended_ && line_count() < lines) index_some(read_size);
}

void indexed_text::index_all() {
    while (!index_some()) {
    }
}

std::size_t indexed_text::line_count() const {
    return static_cast<std::size_t>(lines_) + (ended_ && line_open_ ? 1 : 0);
}

pc::text_encoding indexed_text::encoding() const {
    if (ended_ || choice_ != pc::charset_choice::automatic) return pc::encoding_of(check_, choice_);
    // Not read to the end yet: UTF-8 as long as all of it so far is, a character cut at the
    // end of what was read included, and the lines read from the end with it.
    const bool valid = check_.valid_so_far() && tail_check_.valid_so_far();
    return valid && (check_.multibyte() || tail_check_.multibyte()) ? pc::text_encoding::utf8 : pc::text_encoding::cp437;
}

std::size_t indexed_text::widest() const {
    return encoding() == pc::text_encoding::utf8 ? widest_utf8_ : widest_cp437_;
}

std::uint64_t indexed_text::offset_of_line(std::size_t line) const {
    const auto m = std::prev(std::upper_bound(marks_.begin(), marks_.end(), line,
                                              [](std::uint64_t l, const mark& k) { return l < k.line; }));
    reader r(*this, m->offset, ended_ ? text_end_ : scanned_);
    for (std::uint64_t at = m->line; at < line;) {  // forward to the line wanted
        const std::string_view v = r.view();
        if (v.empty()) break;
        const std::size_t lf = v.find(dos::line_feed);
        r.advance(lf == std::string_view::npos ? v.size() : lf + 1);
        if (lf != std::string_view::npos) ++at;
    }
    return r.offset();
}

std::vector<std::string> indexed_text::rows(std::size_t first, std::size_t count, std::size_t left,
                                            std::size_t width) const {
    const std::size_t known = line_count();
    if (first >= known) return {};
    return rows_from(offset_of_line(first), std::min(count, known - first), left, width, ended_ ? text_end_ : scanned_);
}

std::vector<std::string> indexed_text::rows_at(std::uint64_t line_start, std::size_t count, std::size_t left,
                                               std::size_t width) const {
    return rows_from(line_start, count, left, width, known_end());
}

std::vector<std::string> indexed_text::rows_from(std::uint64_t offset, std::size_t count, std::size_t left,
                                                 std::size_t width, std::uint64_t limit) const {
    std::vector<std::string> out;
    const pc::text_encoding encoding = this->encoding();
    reader r(*this, offset, limit);
    const std::size_t right = left + width;
    for (std::size_t n = 0; n < count && !r.view().empty(); ++n) {
        std::string cells;
        std::size_t column = 0;
        bool is_line = false;  // a line feed or a character: carriage returns alone at the end are none
        if (r.offset() == 0 && byte_order_mark_ && encoding == pc::text_encoding::utf8 &&
            r.view().size() >= pc::utf8_byte_order_mark.size()) {
            r.advance(pc::utf8_byte_order_mark.size());
            is_line = true;  // no column, but a line as the index counts it
        }
        for (std::string_view v = r.view(); !v.empty(); v = r.view()) {
            const char c = v.front();
            if (c == dos::line_feed) {
                r.advance(1);
                is_line = true;
                break;
            }
            if (c == dos::carriage_return) {
                r.advance(1);
                continue;
            }
            is_line = true;
            if (column >= right) {  // past the window: on to the line's end
                const std::size_t lf = v.find(dos::line_feed);
                r.advance(lf == std::string_view::npos ? v.size() : lf);
                continue;
            }
            if (c == dos::tab) {
                const std::size_t stop = dos::next_tab_stop(column);
                for (; column < stop; ++column)
                    if (column >= left && column < right) cells += ' ';
                r.advance(1);
                continue;
            }
            const pc::pc_character pc_char = pc::next_character(v, 0, encoding);
            if (column >= left) cells += static_cast<char>(pc_char.byte);
            ++column;
            r.advance(pc_char.length);
        }
        if (!is_line) break;
        out.push_back(std::move(cells));
    }
    return out;
}

std::size_t indexed_text::widest_at(std::uint64_t line_start, std::size_t count) const {
    const bool utf8 = encoding() == pc::text_encoding::utf8;
    reader r(*this, line_start, known_end());
    std::size_t widest = 0, column = 0, lines = 0;
    for (std::string_view v = r.view(); !v.empty() && lines < count; v = r.view()) {
        const std::uint64_t at = r.offset();
        const char c = v.front();
        r.advance(1);
        if (c == dos::line_feed) {
            widest = std::max(widest, column);
            column = 0;
            ++lines;
        } else if (c == dos::tab) {
            column = dos::next_tab_stop(column);
        } else if (c != dos::carriage_return && !(utf8 && (is_continuation(c) || (byte_order_mark_ && at == 0)))) {
            ++column;
        }
    }
    return std::max(widest, column);
}

std::optional<std::size_t> indexed_text::line_number_at(std::uint64_t line_start) const {
    if (line_start > scanned_ || (line_start > 0 && line_start >= known_end())) return std::nullopt;
    const auto m = std::prev(std::upper_bound(marks_.begin(), marks_.end(), line_start,
                                              [](std::uint64_t offset, const mark& k) { return offset < k.offset; }));
    reader r(*this, m->offset, line_start);
    std::size_t line = m->line;
    for (std::string_view v = r.view(); !v.empty(); v = r.view()) {
        line += static_cast<std::size_t>(std::count(v.begin(), v.end(), dos::line_feed));
        r.advance(v.size());
    }
    return line;
}

// Reads backwards from `below`, a buffer at a time, for the `n`-th line feed under it. A Ctrl-Z
// or a shorter file met on the way moves the known end up to it.
indexed_text::back_search indexed_text::line_feeds_below(std::uint64_t below, std::size_t n) {
    back_search out;
    std::vector<char> buffer(read_size);
    while (below > 0 && out.seen < n) {
        const std::uint64_t start = below > read_size ? below - read_size : 0;
        const auto want = static_cast<std::size_t>(below - start);
        const std::size_t got = read_at(start, buffer.data(), want);
        std::string_view chunk(buffer.data(), got);
        if (!ended_) {
            if (got < want) tail_end_ = std::min(tail_end_, start + got);
            if (const char* z = find_byte(chunk, dos::end_of_file))
                tail_end_ = std::min(tail_end_, start + static_cast<std::uint64_t>(z - chunk.data()));
        }
        for (std::size_t at = chunk.size(); at > 0 && out.seen < n;) {
            const void* lf = ::memrchr(chunk.data(), dos::line_feed, at);
            if (!lf) break;
            at = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
            if (++out.seen == n) out.found = start + at;
        }
        below = start;
    }
    return out;
}

// Up `lines` lines from `from`: the start of a line, or the known end. The line above a line's
// start ends with the line feed just before it; the line above the end is the last line.
indexed_text::place indexed_text::up_from(std::uint64_t from, bool line_start, std::size_t lines) {
    if (lines == 0 || from == 0) return {from, 0};
    const back_search s = line_feeds_below(line_start ? from - 1 : from, lines);
    if (s.found) return {*s.found + 1, lines};
    return {0, s.seen + 1};
}

bool indexed_text::holds_character(std::uint64_t from, std::uint64_t to) const {
    reader r(*this, from, to);
    for (std::string_view v = r.view(); !v.empty(); v = r.view()) {
        if (v.find_first_not_of(dos::carriage_return) != std::string_view::npos) return true;
        r.advance(v.size());
    }
    return false;
}

void indexed_text::check_tail(std::uint64_t from, std::uint64_t to) {
    reader r(*this, from, to);
    for (std::string_view v = r.view(); !v.empty(); v = r.view()) {
        tail_check_.feed(v);
        r.advance(v.size());
    }
}

indexed_text::place indexed_text::last_lines(std::size_t lines) {
    for (;;) {
        const std::uint64_t end = known_end();
        // The bytes after the last line feed are a line when they hold a character.
        const back_search last = line_feeds_below(end, 1);
        const std::uint64_t last_start = last.found ? *last.found + 1 : 0;
        place p;
        if (holds_character(last_start, end)) {
            p = up_from(end, false, lines);
        } else if (last.found) {
            p = up_from(last_start, true, lines);
        }
        if (known_end() != end) continue;  // a Ctrl-Z on the way: the text ends before
        check_tail(p.offset, end);
        return p;
    }
}

indexed_text::place indexed_text::lines_above(std::uint64_t line_start, std::size_t lines) {
    const place p = up_from(line_start, true, lines);
    check_tail(p.offset, line_start);
    return p;
}

indexed_text::place indexed_text::lines_below(std::uint64_t line_start, std::size_t lines) const {
    reader r(*this, line_start, known_end());
    place p{line_start, 0};
    while (p.lines < lines) {
        const std::string_view v = r.view();
        if (v.empty()) break;
        const char* lf = find_byte(v, dos::line_feed);
        if (!lf) {
            r.advance(v.size());
            continue;
        }
        r.advance(static_cast<std::size_t>(lf - v.data()) + 1);
        ++p.lines;
        p.offset = r.offset();
    }
    return p;
}

}  // namespace viewer
