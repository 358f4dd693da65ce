// The --screen source: a file shown once, as the display of one mode.
//   - a PBM image 640 pixels wide, 350 or 480 lines high: mode 10h, or 12h (11h with --mode 11);
//   - with --mode, a raw dump of that mode's page (2000, 4000, 28000 or 38400 bytes);
//   - otherwise a text file (UTF-8, or code page 437 bytes where it is not UTF-8), its first 25
//     lines in an 80x25 colour screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace agent {

// Bytes of the display page of `mode`, or nothing for a mode that has none.
std::optional<std::size_t> page_size(std::uint8_t mode);

// Draws a text file's bytes into mode 3 (or `mode`, when it is another text mode).
void draw_text_file(std::span<const std::uint8_t> text, std::uint8_t mode = 3);

// Reads `path` and shows it. False, with a one-line reason naming the file, when it cannot be
// read or is none of the forms above.
bool load_screen_file(const std::string& path, std::optional<std::uint8_t> mode, std::string& error);
// The same for bytes already read (tests).
bool show_screen_bytes(std::span<const std::uint8_t> bytes, std::optional<std::uint8_t> mode, std::string& error);

}  // namespace agent
