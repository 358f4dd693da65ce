// Reading and extending the key lists.
#include "auth/key_lists.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "auth/identity.hpp"
#include "auth/private_file.hpp"

namespace auth {
namespace {

constexpr std::size_t largest_list = 1 << 20;

bool ignored(const std::string& line) { return line.empty() || line[0] == '#'; }

std::string at_line(const std::string& path, int number) { return path + " line " + std::to_string(number); }

}  // namespace

std::optional<authorised_consoles> authorised_consoles::load(const std::string& path, std::string& error) {
    auto content = read_checked_file(path, file_trust::listed, largest_list, error);
    if (!content) return std::nullopt;
    authorised_consoles list;
    std::istringstream lines(*content);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (ignored(line)) continue;
        const auto key = parse_public_key_line(line);
        if (!key) {
            error = at_line(path, number) + " is not a public key line (" + std::string(public_key_type) + " BASE64 COMMENT)";
            return std::nullopt;
        }
        list.keys_.push_back(*key);
        // "kestro-x25519 BASE64 COMMENT": the comment is what follows the second blank.
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        list.comments_.push_back(second == std::string::npos ? std::string() : line.substr(second + 1));
    }
    return list;
}

std::string authorised_consoles::comment_of(const noise::key& console) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == console) return comments_[i];
    return {};
}

bool authorised_consoles::allows(const noise::key& console) const {
    for (const noise::key& k : keys_)
        if (k == console) return true;
    return false;
}

std::optional<known_stations> known_stations::load(const std::string& path, std::string& error) {
    known_stations list;
    list.path_ = path;
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return list;
    auto content = read_checked_file(path, file_trust::listed, largest_list, error);
    if (!content) return std::nullopt;
    std::istringstream lines(*content);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (ignored(line)) continue;
        const std::size_t blank = line.find(' ');
        const auto key = blank == std::string::npos ? std::nullopt : parse_public_key_line(line.substr(blank + 1));
        if (!key) {
            error = at_line(path, number) + " is not a known station (NETWORK:NODE " + std::string(public_key_type) + " BASE64)";
            return std::nullopt;
        }
        list.keys_[line.substr(0, blank)] = *key;
    }
    return list;
}

known_stations::verdict known_stations::check(const std::string& station, const noise::key& key) const {
    const auto found = keys_.find(station);
    if (found == keys_.end()) return verdict::unknown;
    return found->second == key ? verdict::known : verdict::changed;
}

std::optional<noise::key> known_stations::key_of(const std::string& station) const {
    const auto found = keys_.find(station);
    if (found == keys_.end()) return std::nullopt;
    return found->second;
}

bool known_stations::remember(const std::string& station, const noise::key& key, std::string& error) {
    keys_[station] = key;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path_ + ": cannot add the station: " + std::strerror(errno);
        return false;
    }
    const std::string line = station + " " + public_key_line(key, "") + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) error = path_ + ": cannot add the station";
    return written;
}

}  // namespace auth
