// A text file as the viewer shows it: DOS text rules (carriage returns dropped, Ctrl-Z ends the
// file, a line feed ends a line), tabs expanded to every eighth column, every other byte kept as
// the code page 437 character it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace viewer {

inline constexpr int tab_width = 8;

struct document {
    std::vector<std::string> lines;  // display columns, one byte a cell, no line ends
    std::size_t widest = 0;          // columns of the longest line
};

// Splits the bytes of a DOS text file into display lines. A last line without a line feed is
// kept; a line feed at the very end opens no empty line.
document split_dos_text(std::string_view bytes);

// Reads a regular file into a document. Fails with the reason (no such file, a directory or
// other non-regular file, no permission, a read error) and leaves `out` empty.
std::error_code load_document(const std::filesystem::path& path, document& out);

}  // namespace viewer
