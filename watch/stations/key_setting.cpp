// Finding and reading the overview's key.
#include "watch/stations/key_setting.hpp"

#include <cstdlib>

namespace watch {

std::optional<auth::key> key_for_watch(const std::optional<std::string>& key_option, std::string& error, bool& failed) {
    failed = false;
    std::string path;
    if (key_option) path = *key_option;
    else if (const char* setting = std::getenv(key_file_variable); setting && *setting) path = setting;
    if (path.empty()) return std::nullopt;
    auto k = auth::load_key(path, error);
    failed = !k;
    // Name the setting the path came from: the user has to know which one to fix.
    if (failed) error = std::string(key_option ? "--key" : key_file_variable) + ": " + error;
    return k;
}

}  // namespace watch
