// Which file `readme` shows: the name taken from its arguments exactly as given, looked up as
// DOS would (a name that differs only in case is the same file), and the help text installed
// with Kestro when the name is kestro.txt and the current directory has none.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace viewer {

inline constexpr std::string_view help_file_name = "kestro.txt";

// The name from the program's arguments (argv[1] on). Nothing in them is interpreted: blanks,
// shell characters and a leading '-' are parts of the name. A shell splits an unquoted name with
// blanks into several arguments, so several arguments are joined with single blanks; when no
// file has the joined name but one has the first argument's name, that one is meant.
std::string file_name_from_arguments(std::span<const std::string> arguments);

// The existing entry for `name`: the name itself, else the one entry of its directory whose
// name matches without regard to case. Nothing when there is neither.
std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& name);

// The help text installed with the program: <program dir>/../share/kestro/kestro.txt for a
// build tree (bin/readme), <program dir>/../../share/kestro/kestro.txt for an installation
// (lib/kestro/readme), else kestro.txt beside the program.
std::optional<std::filesystem::path> installed_help_text(const std::filesystem::path& program_dir);

// The path to open for `name`: found in place (any case), or for kestro.txt the installed copy.
// When nothing is found, `name` itself, so that opening it reports why.
std::filesystem::path resolve_file(std::string_view name, const std::filesystem::path& program_dir);

}  // namespace viewer
