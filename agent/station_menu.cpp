// Menu and layout text for a list of stations.
#include "agent/station_menu.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "agent/address_lines.hpp"
#include "agent/node_text.hpp"
#include "station/modes.hpp"

namespace agent {
namespace {

constexpr const char* menu_title = "Stations found";
constexpr int screen_columns = 80;
// The box's top line, below the console's title bar (its rows 1 to 4).
constexpr int menu_top = 5;
constexpr int most_rows = 20 - menu_top;  // the console keeps y1 + items within 20

// The name of an address: this machine's for loopback (every station there is on this machine),
// else what a reverse lookup gives; empty when it gives nothing, or something a menu item cannot
// hold.
std::string name_of(const std::array<std::uint8_t, 4>& ip) {
    if (ip[0] == 127) return host_name();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, ip.data(), 4);
    std::array<char, NI_MAXHOST> name{};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, name.data(), name.size(), nullptr, 0,
                      NI_NAMEREQD) != 0)
        return "";
    const std::string text = name.data();
    const bool usable = !text.empty() && text.size() <= 60 && text.find_first_of("{}[]\n\r") == std::string::npos;
    return usable ? text : "";
}

bool write_file(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) error = "cannot write " + path + ": " + std::strerror(errno);
    return static_cast<bool>(out);
}

}  // namespace

std::string layout_name(std::string_view menu) {
    std::string name(menu);
    if (name.size() >= 3) name.replace(name.size() - 3, 3, "DEF");
    return name;
}

void learn_host_names(std::vector<found_station>& stations) {
    std::map<std::array<std::uint8_t, 4>, std::string> names;  // one lookup an address
    for (found_station& s : stations) {
        std::array<std::uint8_t, 4> ip;
        std::copy_n(s.node.begin(), 4, ip.begin());
        auto known = names.find(ip);
        if (known == names.end()) known = names.emplace(ip, name_of(ip)).first;
        s.host = known->second;
    }
}

std::vector<std::string> item_names(const std::vector<found_station>& stations) {
    std::vector<std::string> names;
    for (const found_station& s : stations) {
        const std::string port = endpoint_text(s.node).substr(endpoint_text(s.node).rfind(':'));
        if (s.host.empty()) {
            names.push_back(endpoint_text(s.node));
            continue;
        }
        const bool shared = std::count_if(stations.begin(), stations.end(), [&](const found_station& o) {
                                return std::equal(o.node.begin(), o.node.begin() + 4, s.node.begin());
                            }) > 1;
        names.push_back(shared ? s.host + port : s.host);
    }
    return names;
}

std::string menu_text(const std::vector<found_station>& stations) {
    std::string text;
    const std::vector<std::string> names = item_names(stations);
    for (std::size_t i = 0; i < stations.size(); ++i)
        text += names[i] + "{" + menu_address(stations[i].network, stations[i].node) + "}\n";
    return text;
}

std::string layout_text(const std::vector<found_station>& stations) {
    std::size_t width = std::strlen(menu_title);
    for (const std::string& name : item_names(stations)) width = std::max(width, name.size());
    const int box_width = static_cast<int>(width) + 4;
    const int x1 = (screen_columns - box_width) / 2 + 1;
    const int items = std::clamp(static_cast<int>(stations.size()), 2, most_rows);
    return "order=0\nx1=" + std::to_string(x1) + "\ny1=" + std::to_string(menu_top) +
           "\ntextwidth=" + std::to_string(width) + "\nitems=" + std::to_string(items) + "\ntitle=" + menu_title + "\n";
}

bool station_menu_writable(const std::string& menu, bool overwrite, std::string& error) {
    namespace fs = std::filesystem;
    for (const std::string& path : {menu, layout_name(menu)}) {
        std::error_code ec;
        if (fs::exists(path, ec) && !overwrite) {
            error = path + " exists; give --force to overwrite it (and " + (path == menu ? layout_name(menu) : menu) + ")";
            return false;
        }
        if (fs::is_directory(path, ec)) {
            error = "cannot write " + path + ": it is a folder";
            return false;
        }
    }
    // A file made and removed in the folder: the one sure test that new files can go there.
    const fs::path folder = fs::path(menu).parent_path().empty() ? fs::path(".") : fs::path(menu).parent_path();
    const fs::path probe = folder / (".kestro-scan-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write the station menu into the folder " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool write_station_menu(const std::string& menu, const std::vector<found_station>& stations, std::string& error) {
    return write_file(menu, menu_text(stations), error) && write_file(layout_name(menu), layout_text(stations), error);
}

std::string mode_description(std::uint8_t mode) {
    char number[8];
    std::snprintf(number, sizeof number, "%02Xh", mode);
    if (!station::page_for(mode)) return number + std::string(" - Not supported");
    return number + (" " + std::string(station::mode_words(mode)));
}

}  // namespace agent
