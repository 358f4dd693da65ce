// Opening and line-by-line reading of DOS text files.
#include "menus/dos_text_file.hpp"

#include "pc/dos_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace menus {
namespace {

constexpr int ctrl_z = pc::dos_text::end_of_file;

// A descriptor for reading a regular file, or -1. Opened without blocking so that a FIFO named
// as a menu cannot hang the console before it is refused.
// `missing` tells whether no file of that name exists at all.
int open_regular(const std::string& path, bool& missing) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::optional<std::string> find_without_case(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const auto found = pc::dos_text::find_without_case(std::filesystem::path(std::string(name)));
    if (!found) return std::nullopt;
    return found->string();
}

std::optional<dos_text_file> dos_text_file::open(std::string_view name) {
    const std::string exact(name);
    if (exact.empty() || exact.find('\0') != std::string::npos) return std::nullopt;
    bool missing = false;
    int fd = open_regular(exact, missing);
    if (missing) {
        if (const auto other = find_without_case(exact)) fd = open_regular(*other, missing);
    }
    if (fd < 0) return std::nullopt;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return std::nullopt;
    }
    dos_text_file file(f);
    file.decide_encoding();
    return file;
}

// One pass over the text before the lines are read: whether it is all valid UTF-8 can only be
// known at its end.
void dos_text_file::decide_encoding() {
    std::FILE* f = file_.get();
    pc::utf8_check check;
    std::array<char, 65536> buffer;
    std::string start;  // the file's first bytes, where a byte-order mark would stand
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
        const std::string_view piece(buffer.data(), n);
        if (start.size() < pc::utf8_byte_order_mark.size())
            start += piece.substr(0, pc::utf8_byte_order_mark.size() - start.size());
        const std::size_t end = piece.find(static_cast<char>(ctrl_z));
        check.feed(piece.substr(0, end));
        if (end != std::string_view::npos) break;
    }
    encoding_ = pc::encoding_of(check);
    const bool marked = encoding_ == pc::text_encoding::utf8 && start == pc::utf8_byte_order_mark;
    std::clearerr(f);
    std::fseek(f, marked ? static_cast<long>(pc::utf8_byte_order_mark.size()) : 0L, SEEK_SET);
}

int dos_text_file::next_character() {
    if (ended_) return EOF;
    int c;
    do {
        c = getc_unlocked(file_.get());
    } while (c == '\r');
    if (c == EOF || c == ctrl_z) {
        ended_ = true;
        return EOF;
    }
    return c;
}

bool dos_text_file::read_line(text_line& line) {
    std::size_t n = 0;
    bool any = false;
    bool held_all = true;
    line.cut = false;
    line.brace_in_rest = false;
    for (int c = next_character(); c != EOF; c = next_character()) {
        any = true;
        if (c == '\0') held_all = false;  // the text ends here, as a C string would
        if (held_all && n < line_characters) {
            line.text[n++] = static_cast<char>(c);
        } else {
            line.cut = true;
            if (c == '{') line.brace_in_rest = true;
        }
        if (c == '\n') break;
    }
    line.text[n] = '\0';
    return any;
}

}  // namespace menus

