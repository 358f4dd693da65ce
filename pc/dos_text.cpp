// Case-insensitive lookup of DOS file names.
#include "pc/dos_text.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

namespace pc::dos_text {
namespace fs = std::filesystem;
namespace {

bool same_without_case(std::string_view a, std::string_view b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

bool exists_here(const fs::path& p) {
    std::error_code error;
    return fs::exists(fs::symlink_status(p, error)) || fs::exists(p, error);
}

}  // namespace

std::optional<fs::path> find_without_case(const fs::path& name) {
    if (name.empty()) return std::nullopt;
    if (exists_here(name)) return name;
    const std::string wanted = name.filename().string();
    if (wanted.empty()) return std::nullopt;
    const fs::path dir = name.has_parent_path() ? name.parent_path() : fs::path(".");
    std::error_code error;
    // Entries come in no set order: the smallest matching name, so the choice between
    // README.TXT and readme.txt, when both exist, is the same every time.
    std::optional<std::string> best;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string candidate = it->path().filename().string();
        if (same_without_case(candidate, wanted) && (!best || candidate < *best)) best = candidate;
    }
    if (!best) return std::nullopt;
    return name.has_parent_path() ? dir / *best : fs::path(*best);
}

}  // namespace pc::dos_text
