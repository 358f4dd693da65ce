// Finding the file that `readme` was asked to show.
#include "viewer/file_lookup.hpp"

#include "pc/dos_text.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace viewer {
namespace fs = std::filesystem;
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

}  // namespace

std::string file_name_from_arguments(std::span<const std::string> arguments) {
    if (arguments.empty()) return {};
    std::string joined = arguments.front();
    for (const auto& word : arguments.subspan(1)) joined += ' ' + word;
    if (arguments.size() > 1 && !find_ignoring_case(joined) && find_ignoring_case(arguments.front()))
        return arguments.front();
    return joined;
}

std::optional<fs::path> find_ignoring_case(const fs::path& name) { return pc::dos_text::find_without_case(name); }

std::optional<fs::path> installed_help_text(const fs::path& program_dir) {
    for (const fs::path& candidate : {program_dir / ".." / "share" / "kestro" / help_file_name,
                                      program_dir / ".." / ".." / "share" / "kestro" / help_file_name,
                                      program_dir / help_file_name}) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

fs::path resolve_file(std::string_view name, const fs::path& program_dir) {
    const fs::path asked{std::string(name)};
    if (auto found = find_ignoring_case(asked)) return *found;
    if (same_ignoring_case(name, help_file_name)) {
        if (auto installed = installed_help_text(program_dir)) return *installed;
    }
    return asked;
}

}  // namespace viewer
