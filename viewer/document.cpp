// Turning a DOS text file into display lines.
#include "viewer/document.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

namespace viewer {
namespace {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char tab = '\t';
constexpr char end_of_file = '\x1A';  // Ctrl-Z

void finish_line(document& doc, std::string& line) {
    doc.widest = std::max(doc.widest, line.size());
    doc.lines.push_back(std::move(line));
    line.clear();
}

}  // namespace

document split_dos_text(std::string_view bytes) {
    document doc;
    std::string line;
    bool line_open = false;  // bytes seen since the last line feed
    for (const char c : bytes) {
        if (c == end_of_file) break;
        if (c == carriage_return) continue;
        if (c == line_feed) {
            finish_line(doc, line);
            line_open = false;
            continue;
        }
        line_open = true;
        if (c == tab) {
            line.append(tab_width - line.size() % tab_width, ' ');
        } else {
            line.push_back(c);
        }
    }
    if (line_open) finish_line(doc, line);
    return doc;
}

std::error_code load_document(const std::filesystem::path& path, document& out) {
    out = document{};
    // stat(2) first: a directory or a device must not be read as if it were text (a FIFO or
    // /dev/zero would never end).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {errno, std::generic_category()};
    if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);

    std::ifstream file(path, std::ios::binary);
    if (!file) return {errno ? errno : EACCES, std::generic_category()};
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::make_error_code(std::errc::io_error);
    out = split_dos_text(bytes);
    return {};
}

}  // namespace viewer
