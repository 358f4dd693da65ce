// A whole text file as display lines, read through the viewer's index (viewer/indexed_text.hpp):
// the same DOS text rules and character set rule, every line held at once. For small texts
// and tests; the viewer itself keeps only the index.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace viewer {

struct document {
    std::vector<std::string> lines;  // code page 437 cells, one byte a cell, no line ends
    std::size_t widest = 0;          // columns of the longest line
};

// Splits the bytes of a DOS text file into display lines. A last line without a line feed is
// kept; a line feed at the very end opens no empty line.
document split_dos_text(std::string_view bytes);

// Reads a regular file into a document. Fails with the reason (no such file, a directory or
// other non-regular file, no permission, a read error) and leaves `out` empty.
std::error_code load_document(const std::filesystem::path& path, document& out);

}  // namespace viewer
