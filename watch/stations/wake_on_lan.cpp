// The packet, the broadcast address of the station's network, a UDP socket allowed to broadcast.
#include "watch/stations/wake_on_lan.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "pc/unique_fd.hpp"

namespace watch {

std::array<std::uint8_t, magic_packet_size> magic_packet(const station::hardware_address& a) {
    std::array<std::uint8_t, magic_packet_size> p;
    std::fill_n(p.begin(), 6, 0xFF);
    for (std::size_t i = 0; i < 16; ++i) std::copy(a.begin(), a.end(), p.begin() + 6 + i * a.size());
    return p;
}

std::string wake_destination::text() const {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN];
    return std::string(::inet_ntop(AF_INET, &a, text, sizeof text)) + ":" + std::to_string(port);
}

wake_destination wake_destination_for(const station::address& s) {
    const std::uint32_t ipv4 = std::uint32_t{s.node[0]} << 24 | std::uint32_t{s.node[1]} << 16 |
                               std::uint32_t{s.node[2]} << 8 | s.node[3];
    wake_destination to;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return to;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        if (!(i->ifa_flags & IFF_BROADCAST) || !(i->ifa_flags & IFF_UP)) continue;
        const auto v4 = [](const sockaddr* a) { return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr); };
        const std::uint32_t mask = v4(i->ifa_netmask);
        if ((v4(i->ifa_addr) & mask) != (ipv4 & mask)) continue;
        // The network's own broadcast address, whatever the card was told its broadcast is.
        to.address = (v4(i->ifa_addr) & mask) | ~mask;
        break;
    }
    ::freeifaddrs(list);
    return to;
}

bool send_magic_packet(const station::hardware_address& a, const wake_destination& to, std::string& error) {
    pc::unique_fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        error = std::string("cannot open a socket to broadcast on: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(to.port);
    target.sin_addr.s_addr = htonl(to.address);
    const auto packet = magic_packet(a);
    if (::sendto(fd.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) !=
        static_cast<ssize_t>(packet.size())) {
        error = "cannot send to " + to.text() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace watch
