// The addresses the agent answers on and its menu item lines.
#include "agent/address_lines.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "agent/node_text.hpp"

namespace agent {

std::vector<std::array<std::uint8_t, 4>> local_ipv4_addresses() {
    std::vector<std::array<std::uint8_t, 4>> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        std::array<std::uint8_t, 4> a;
        std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, 4);
        if (std::find(found.begin(), found.end(), a) == found.end()) found.push_back(a);
    }
    ::freeifaddrs(list);
    return found;
}

std::vector<std::string> menu_item_lines(const std::string& name, const ipx::network_number& network,
                                         const ipx::node_address& node, bool every_address) {
    std::vector<std::string> lines;
    if (!every_address) {
        lines.push_back(name + "{" + menu_address(network, node) + "}");
        return lines;
    }
    for (const auto& ip : local_ipv4_addresses()) {
        ipx::node_address at = node;
        std::copy(ip.begin(), ip.end(), at.begin());
        const std::string both = endpoint_text(at);
        lines.push_back(name + " " + both.substr(0, both.rfind(':')) + "{" + menu_address(network, at) + "}");
    }
    return lines;
}

std::string host_name() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "workstation";
    return name.data();
}

}  // namespace agent
