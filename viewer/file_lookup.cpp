// Finding the file that `readme` was asked to show.
#include "viewer/file_lookup.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace viewer {
namespace fs = std::filesystem;
namespace {

bool exists_here(const fs::path& p) {
    std::error_code error;
    return fs::exists(fs::symlink_status(p, error)) || fs::exists(p, error);
}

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

std::optional<fs::path> find_ignoring_case(const fs::path& name) {
    if (name.empty()) return std::nullopt;
    if (exists_here(name)) return name;
    const fs::path dir = name.has_parent_path() ? name.parent_path() : fs::path(".");
    const std::string wanted = name.filename().string();
    if (wanted.empty()) return std::nullopt;
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error) return std::nullopt;
    // Entries come in no set order: take the smallest matching name, so the choice between
    // README.TXT and readme.txt, when both exist, is the same every time.
    std::optional<std::string> best;
    for (const auto& entry : entries) {
        const std::string candidate = entry.path().filename().string();
        if (same_ignoring_case(candidate, wanted) && (!best || candidate < *best)) best = candidate;
    }
    if (!best) return std::nullopt;
    return name.has_parent_path() ? dir / *best : fs::path(*best);
}

std::optional<fs::path> installed_help_text(const fs::path& program_dir) {
    for (const fs::path& candidate : {program_dir / ".." / "share" / "kestro" / help_file_name,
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
