// Reading the book, and adding to it.
#include "watch/stations/hardware_book.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "auth/identity.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"

namespace watch {

std::string hardware_book::default_path() { return auth::configuration_folder() + "/hardware_addresses"; }

std::string hardware_book::key_of(const station::address& a) {
    return station::network_text(a.network) + ":" + station::node_text(a.node);
}

hardware_book hardware_book::load(const std::string& path) {
    hardware_book b;
    b.path_ = path;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const std::size_t blank = line.find(' ');
        if (line.empty() || line[0] == '#' || blank != 21) continue;
        if (const auto h = station::parse_hardware_address(line.substr(blank + 1))) b.book_[line.substr(0, blank)] = *h;
    }
    return b;
}

std::optional<station::hardware_address> hardware_book::find(const station::address& a) const {
    const auto found = book_.find(key_of(a));
    if (found == book_.end()) return std::nullopt;
    return found->second;
}

bool hardware_book::remember(const station::address& a, const station::hardware_address& h, std::string& error) {
    if (find(a) == h) return true;
    book_[key_of(a)] = h;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path_ + ": cannot add the station's hardware address: " + std::strerror(errno);
        return false;
    }
    const std::string line = key_of(a) + " " + station::hardware_address_text(h) + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) error = path_ + ": cannot add the station's hardware address";
    return written;
}

std::vector<std::optional<station::hardware_address>> menu_hardware(const std::vector<menu_station>& stations) {
    std::vector<std::optional<station::hardware_address>> h;
    for (const menu_station& s : stations) h.push_back(s.hardware);
    return h;
}

station_hardware::station_hardware(const poller& polls, std::vector<std::optional<station::hardware_address>> from_menus,
                                   std::string book_path)
    : polls_(polls), menus_(std::move(from_menus)), kept_(polls.size()), book_(hardware_book::load(book_path)) {
    menus_.resize(polls.size());
}

std::optional<station::hardware_address> station_hardware::of(std::size_t i) const {
    if (menus_[i]) return menus_[i];
    if (polls_.status(i).hardware) return polls_.status(i).hardware;
    return book_.find(polls_.address(i));
}

void station_hardware::note() {
    if (polls_.version() == seen_version_) return;
    seen_version_ = polls_.version();
    std::string ignored;  // a book that cannot be written costs only the remembering
    for (std::size_t i = 0; i < polls_.size(); ++i) {
        const auto& h = polls_.status(i).hardware;
        if (!h || h == kept_[i]) continue;
        kept_[i] = h;
        book_.remember(polls_.address(i), *h, ignored);
    }
}

}  // namespace watch
