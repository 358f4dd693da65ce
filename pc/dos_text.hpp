// DOS text files as the menus and the viewer read them: the characters that shape a text file,
// and file names matched without regard to case, as DOS matches them (menu trees written on DOS
// name their files freely: KSTMENU1.MEN, Tools.Men).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace pc::dos_text {

inline constexpr char end_of_file = 0x1A;       // Ctrl-Z: the text ends here
inline constexpr char carriage_return = '\r';   // dropped wherever it stands
inline constexpr char line_feed = '\n';         // ends a line
inline constexpr char tab = '\t';
inline constexpr std::size_t tab_width = 8;     // tabs stop at every eighth column

// The column after a tab typed at `column` (from 0).
constexpr std::size_t next_tab_stop(std::size_t column) { return column + tab_width - column % tab_width; }

// The existing entry for `name`: the name itself, else the entry of its directory whose last
// part matches `name`'s without regard to ASCII case (the first in byte order when several do).
// The directory part is taken as it is. Nothing when there is neither.
std::optional<std::filesystem::path> find_without_case(const std::filesystem::path& name);

}  // namespace pc::dos_text
