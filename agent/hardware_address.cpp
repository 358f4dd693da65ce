// Finding the card: getifaddrs for the address, a connected UDP socket for the route.
#include "agent/hardware_address.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "pc/unique_fd.hpp"

namespace agent {
namespace {

// The local address the kernel would send from towards `host` (nothing: no route). A UDP
// socket's connect sends nothing.
std::optional<std::string> source_address_towards(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), "9", &hints, &found) != 0 || !found) return std::nullopt;
    pc::unique_fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const bool connected = fd && ::connect(fd.get(), found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected) return std::nullopt;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    return std::string(::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text));
}

}  // namespace

std::string interface_holding(const std::string& address) {
    in_addr wanted{};
    if (::inet_pton(AF_INET, address.c_str(), &wanted) != 1) return {};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string name;
    for (const ifaddrs* i = list; i && name.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == wanted.s_addr) name = i->ifa_name;
    }
    ::freeifaddrs(list);
    return name;
}

std::optional<station::hardware_address> hardware_address_of(const std::string& interface) {
    // Asked of the kernel rather than read from /sys, which shows the network namespace it was
    // mounted in, not necessarily ours.
    ifreq request{};
    if (interface.empty() || interface.size() >= sizeof request.ifr_name) return std::nullopt;
    std::copy(interface.begin(), interface.end(), request.ifr_name);
    pc::unique_fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd || ::ioctl(fd.get(), SIOCGIFHWADDR, &request) != 0) return std::nullopt;
    if (request.ifr_hwaddr.sa_family != ARPHRD_ETHER) return std::nullopt;
    station::hardware_address a;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(request.ifr_hwaddr.sa_data), a.size(), a.begin());
    if (a == station::hardware_address{}) return std::nullopt;
    return a;
}

std::optional<station::hardware_address> hardware_address_for(const ipx::settings& network) {
    std::optional<std::string> address;
    if (network.server_host) address = source_address_towards(*network.server_host);
    else if (network.address != "0.0.0.0") address = network.address;
    else address = source_address_towards("192.0.2.1");  // any address off this host: the default route
    if (!address) return std::nullopt;
    return hardware_address_of(interface_holding(*address));
}

}  // namespace agent
