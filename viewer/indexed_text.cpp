// Reading, indexing and showing a text file piece by piece.
#include "viewer/indexed_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "pc/dos_text.hpp"

namespace viewer {
namespace {

namespace dos = pc::dos_text;

constexpr std::uint64_t lines_per_mark = 256;
constexpr std::uint64_t bytes_per_mark = 64 * 1024;
constexpr std::size_t read_size = 64 * 1024;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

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
    out.size_ = static_cast<std::uint64_t>(info.st_size);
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
    text.size_ = text.bytes_.size();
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

void indexed_text::scan(std::string_view piece, std::uint64_t at) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == dos::line_feed) {
            end_line(at + i + 1);
        } else if (c == dos::carriage_return) {
            // dropped
        } else if (c == dos::tab) {
            column_cp437_ = dos::next_tab_stop(column_cp437_);
            column_utf8_ = dos::next_tab_stop(column_utf8_);
            line_open_ = true;
        } else {
            ++column_cp437_;
            // A UTF-8 character is one column, its first byte; the byte-order mark is none.
            if (!is_continuation(c) && !(byte_order_mark_ && at + i == 0)) ++column_utf8_;
            line_open_ = true;
        }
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
    // end of what was read included.
    return check_.valid_so_far() && check_.multibyte() ? pc::text_encoding::utf8 : pc::text_encoding::cp437;
}

std::size_t indexed_text::widest() const {
    return encoding() == pc::text_encoding::utf8 ? widest_utf8_ : widest_cp437_;
}

std::vector<std::string> indexed_text::rows(std::size_t first, std::size_t count, std::size_t left,
                                            std::size_t width) const {
    std::vector<std::string> out;
    const std::size_t known = line_count();
    if (first >= known) return out;
    count = std::min(count, known - first);
    const pc::text_encoding encoding = this->encoding();
    const auto m = std::prev(std::upper_bound(marks_.begin(), marks_.end(), first,
                                              [](std::uint64_t line, const mark& k) { return line < k.line; }));
    reader r(*this, m->offset, ended_ ? text_end_ : scanned_);
    for (std::uint64_t line = m->line; line < first;) {  // forward to the first line wanted
        const std::string_view v = r.view();
        if (v.empty()) return out;
        const std::size_t lf = v.find(dos::line_feed);
        r.advance(lf == std::string_view::npos ? v.size() : lf + 1);
        if (lf != std::string_view::npos) ++line;
    }
    const std::size_t right = left + width;
    for (std::size_t n = 0; n < count; ++n) {
        std::string cells;
        std::size_t column = 0;
        if (r.offset() == 0 && byte_order_mark_ && encoding == pc::text_encoding::utf8 &&
            r.view().size() >= pc::utf8_byte_order_mark.size())
            r.advance(pc::utf8_byte_order_mark.size());
        for (std::string_view v = r.view(); !v.empty(); v = r.view()) {
            const char c = v.front();
            if (c == dos::line_feed) {
                r.advance(1);
                break;
            }
            if (c == dos::carriage_return) {
                r.advance(1);
                continue;
            }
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
        out.push_back(std::move(cells));
    }
    return out;
}

}  // namespace viewer
