// The UDP socket of a station, watched by the host so that datagrams are taken whenever it idles.
#include "ipx/udp_transport.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "ipx/ipxnet.hpp"
#include "ipx/packet.hpp"
#include "pc/host.hpp"
#include "pc/unique_fd.hpp"

namespace ipx {
namespace {

using pc::unique_fd;

sockaddr_in socket_address(const node_address& n) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    std::memcpy(&a.sin_addr.s_addr, n.data(), 4);  // both already in network byte order
    std::memcpy(&a.sin_port, n.data() + 4, 2);
    return a;
}

node_address node_of(const sockaddr_in& a) {
    node_address n;
    std::memcpy(n.data(), &a.sin_addr.s_addr, 4);
    std::memcpy(n.data() + 4, &a.sin_port, 2);
    return n;
}

std::string failure(std::string_view what) {
    return std::string("IPX driver: ").append(what).append(": ").append(std::strerror(errno));
}

// The address other stations reach this one at when it is bound to every interface: the one
// the kernel would send from, or loopback on a machine with no route out.
in_addr_t outward_address() {
    unique_fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in there{};
    there.sin_family = AF_INET;
    there.sin_port = htons(9);
    inet_pton(AF_INET, "192.0.2.1", &there.sin_addr);  // a documentation address: nothing is sent
    sockaddr_in here{};
    socklen_t len = sizeof here;
    if (probe.get() < 0 || ::connect(probe.get(), reinterpret_cast<sockaddr*>(&there), sizeof there) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&here), &len) != 0)
        return htonl(INADDR_LOOPBACK);
    return here.sin_addr.s_addr;
}

// On a socket bound to every address, which local address each peer reached this station at, so
// that the answer goes back from that one: a peer that asked 10.0.0.1 refuses an answer from
// 192.168.0.1. A fixed table: a peer whose entry another took gets the kernel's choice.
class reply_addresses {
public:
    void learn(const node_address& peer, in_addr local) { slot(peer) = {peer, local, true}; }
    std::optional<in_addr> local_for(const node_address& peer) const {
        const entry& e = table_[index(peer)];
        if (!e.used || e.peer != peer) return std::nullopt;
        return e.local;
    }

private:
    struct entry {
        node_address peer{};
        in_addr local{};
        bool used = false;
    };
    static std::size_t index(const node_address& n) {
        std::size_t h = 0;
        for (std::uint8_t b : n) h = h * 131 + b;
        return h % table_size;
    }
    entry& slot(const node_address& n) { return table_[index(n)]; }
    static constexpr std::size_t table_size = 256;
    std::array<entry, table_size> table_{};
};

class udp_transport final : public transport {
public:
    udp_transport(unique_fd fd, node_address node, bool server_mode, bool every_address, std::string server = "")
        : fd_(std::move(fd)), node_(node), server_mode_(server_mode), every_address_(every_address),
          server_(std::move(server)), buffers_(batch * buffer_size) {
        for (int i = 0; i < batch; ++i) {
            iovecs_[i] = {buffers_.data() + i * buffer_size, buffer_size};
            messages_[i].msg_hdr.msg_iov = &iovecs_[i];
            messages_[i].msg_hdr.msg_iovlen = 1;
            if (every_address_) {
                messages_[i].msg_hdr.msg_control = controls_[i].data();
                messages_[i].msg_hdr.msg_controllen = controls_[i].size();
            }
        }
        watch_ = pc::watch_descriptor(fd_.get(), [this] { poll(); });
        if (server_mode_) schedule_check();
    }
    ~udp_transport() override {
        pc::unwatch_descriptor(watch_);
        if (check_) pc::cancel_call(check_);
    }
    std::vector<std::string> take_notices() override { return std::exchange(notices_, {}); }

    node_address node() const override { return node_; }
    // Bound to every interface, the kernel picks the source address by route: ask it once per
    // destination address (the last one is kept; a console talks to one station at a time).
    // A peer that reached this station at one of its addresses sees it at that one (the answer
    // goes from there).
    node_address node_seen_by(const node_address& destination) const override {
        if (server_mode_ || !every_address_) return node_;
        if (const auto local = answered_at_.local_for(destination)) {
            node_address n = node_;
            std::memcpy(n.data(), &local->s_addr, 4);
            return n;
        }
        if (seen_for_ && std::equal(destination.begin(), destination.begin() + 4, seen_for_->begin()))
            return seen_;
        unique_fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in there = socket_address(destination);
        sockaddr_in here{};
        socklen_t len = sizeof here;
        if (probe.get() < 0 || ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&there), sizeof there) != 0 ||
            ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&here), &len) != 0)
            return node_;
        here.sin_port = socket_address(node_).sin_port;
        seen_ = node_of(here);
        seen_for_ = destination;
        return seen_;
    }
    void set_receiver(receiver r) override { receiver_ = std::move(r); }
    std::size_t max_packet() const override { return server_mode_ ? packet::max_server : packet::max_direct; }

    bool send(std::span<const std::uint8_t> datagram, const node_address& immediate) override {
        if (server_mode_) {
            if (server_gone_) return false;
            const ssize_t n = ::send(fd_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
            if (n < 0 && errno == ECONNREFUSED) lose_server();
            return n == static_cast<ssize_t>(datagram.size());
        }
        sockaddr_in to = socket_address(immediate);
        iovec io{const_cast<std::uint8_t*>(datagram.data()), datagram.size()};
        msghdr m{};
        m.msg_name = &to;
        m.msg_namelen = sizeof to;
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        control_buffer control{};
        if (every_address_) {
            if (const auto local = answered_at_.local_for(immediate)) {
                m.msg_control = control.data();
                m.msg_controllen = control.size();
                cmsghdr* c = CMSG_FIRSTHDR(&m);
                c->cmsg_level = IPPROTO_IP;
                c->cmsg_type = IP_PKTINFO;
                c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
                in_pktinfo info{};
                info.ipi_spec_dst = *local;
                std::memcpy(CMSG_DATA(c), &info, sizeof info);
            }
        }
        const ssize_t n = ::sendmsg(fd_.get(), &m, MSG_DONTWAIT);
        return n == static_cast<ssize_t>(datagram.size());
    }

    // Takes what has arrived, several datagrams a system call.
    void poll() override {
        for (int round = 0; round < rounds_per_serve; ++round) {
            const int n = ::recvmmsg(fd_.get(), messages_.data(), batch, MSG_DONTWAIT, nullptr);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == ECONNREFUSED && server_mode_) {
                    lose_server();  // the server's port is closed: it has gone
                    continue;
                }
                return;
            }
            for (int i = 0; i < n; ++i) deliver(i);
            if (n < batch) return;
        }
    }

    // Reads the socket without waiting until a datagram comes or `awake` has passed: the answer
    // is taken by the read that finds it, and no wake-up stands between them.
    bool look_awake(std::chrono::microseconds awake) override {
        using steady = std::chrono::steady_clock;
        const steady::time_point until = steady::now() + std::min<steady::duration>(awake, direct_wait);
        do {
            const int n = ::recvmmsg(fd_.get(), messages_.data(), batch, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                for (int i = 0; i < n; ++i) deliver(i);
                if (n == batch) poll();
                return true;
            }
            if (n < 0 && errno == ECONNREFUSED && server_mode_) lose_server();
        } while (steady::now() < until);
        return false;
    }

    // Blocks in the socket itself, at most its receive time-out (direct_wait), until a datagram
    // comes: one system call where an idle wait would take two.
    bool wait() override {
        const int n = ::recvmmsg(fd_.get(), messages_.data(), batch, MSG_WAITFORONE, nullptr);
        if (n <= 0) {
            if (n < 0 && errno == ECONNREFUSED && server_mode_) lose_server();
            return false;
        }
        for (int i = 0; i < n; ++i) deliver(i);
        if (n == batch) poll();
        return true;
    }

private:
    // Hands message `i` of the last batch to the driver.
    void deliver(int i) {
        mmsghdr& m = messages_[i];
        const sockaddr_in& from = senders_[i];
        const bool truncated = (m.msg_hdr.msg_flags & MSG_TRUNC) != 0;  // longer than any packet
        const bool from_ipv4 = m.msg_hdr.msg_namelen == sizeof(sockaddr_in) && from.sin_family == AF_INET;
        if (every_address_ && from_ipv4) learn_local_address(m.msg_hdr, node_of(from));
        m.msg_hdr.msg_namelen = sizeof(sockaddr_in);  // ready for the next batch
        m.msg_hdr.msg_flags = 0;
        if (every_address_) m.msg_hdr.msg_controllen = controls_[i].size();
        if (!receiver_ || truncated) return;
        const std::span<const std::uint8_t> d(static_cast<const std::uint8_t*>(iovecs_[i].iov_base), m.msg_len);
        // Through a server only the header can say who sent it (the socket is connected to the
        // server, so nothing else reaches it).
        if (server_mode_ && taken_by_server_watch(d)) return;
        if (server_mode_) receiver_(d, std::nullopt);
        else if (from_ipv4) receiver_(d, node_of(from));
    }

    // Through a server: once a second a probe that the server relays back; three unanswered in a
    // row (or the server's port closed) and the server is taken to have gone: said once, then a
    // registration is sent every second until one is answered. The server keeps every place it
    // gave, so a single lost probe must not cost one.
    void schedule_check() {
        check_ = pc::call_at(pc::current_host().now() + check_interval, [this] {
            check_ = 0;
            check_server();
            schedule_check();
        });
    }
    void check_server() {
        if (!server_gone_) {
            if (probe_outstanding_ && ++probes_missed_ >= probes_before_gone) {
                lose_server();
            } else {
                const auto probe = ipxnet::keepalive_probe(node_);
                const ssize_t n = ::send(fd_.get(), probe.data(), probe.size(), MSG_DONTWAIT);
                if (n < 0 && errno == ECONNREFUSED) lose_server();
                probe_outstanding_ = true;
            }
        }
        if (server_gone_) {
            const auto request = ipxnet::registration_request();
            ::send(fd_.get(), request.data(), request.size(), MSG_DONTWAIT);
        }
    }
    // Notices nobody takes (a program that does not report them) are kept only a few at a time.
    void notice(std::string text) {
        if (notices_.size() >= 16) notices_.erase(notices_.begin());
        notices_.push_back(std::move(text));
    }
    void lose_server() {
        if (server_gone_) return;
        server_gone_ = true;
        notice("the IPXNET server " + server_ + " does not answer; registering again every second");
    }
    // The probe's return and, while the server is gone, its answer to a registration.
    bool taken_by_server_watch(std::span<const std::uint8_t> d) {
        if (ipxnet::is_keepalive_probe(d, node_)) {
            probe_outstanding_ = false;
            probes_missed_ = 0;
            return true;
        }
        if (!server_gone_ || !ipxnet::is_registration_answer(d)) return false;
        std::string why;
        const std::optional<node_address> node = ipxnet::assigned_node(d, why);
        if (!node) {
            notice("the IPXNET server " + server_ + " refused the registration: " + why);
            return true;
        }
        node_ = *node;
        server_gone_ = false;
        probe_outstanding_ = false;
        probes_missed_ = 0;
        notice("registered again with the IPXNET server " + server_);
        return true;
    }

    // The local address a datagram came to, from its IP_PKTINFO.
    void learn_local_address(const msghdr& h, const node_address& peer) {
        for (const cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&h), const_cast<cmsghdr*>(c))) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            answered_at_.learn(peer, info.ipi_addr);
        }
    }

    using control_buffer = std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>;
    static constexpr int batch = 16;
    static constexpr std::size_t buffer_size = 2048;  // more than the longest packet
    static constexpr int rounds_per_serve = 4;        // bounds one serve under a flood

    unique_fd fd_;
    node_address node_;
    bool server_mode_;
    bool every_address_;  // bound to 0.0.0.0 in direct mode
    mutable std::optional<node_address> seen_for_;
    mutable node_address seen_{};
    std::string server_;  // "host:port", for the notices
    bool server_gone_ = false;
    bool probe_outstanding_ = false;
    int probes_missed_ = 0;
    static constexpr pc::duration check_interval = std::chrono::seconds(1);
    static constexpr int probes_before_gone = 3;
    pc::event_id check_ = 0;
    std::vector<std::string> notices_;
    reply_addresses answered_at_;
    std::array<control_buffer, batch> controls_{};
    std::vector<std::uint8_t> buffers_;
    std::array<iovec, batch> iovecs_{};
    std::array<sockaddr_in, batch> senders_{};
    std::array<mmsghdr, batch> messages_ = [this] {
        std::array<mmsghdr, batch> m{};
        for (int i = 0; i < batch; ++i) {
            m[i].msg_hdr.msg_name = &senders_[i];
            m[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        }
        return m;
    }();
    receiver receiver_;
    pc::event_id watch_ = 0;
};

bool resolve_ipv4(const std::string& host, std::uint16_t port, sockaddr_in& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    out = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    out.sin_port = htons(port);
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

node_address node_of(std::uint32_t ipv4, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_addr.s_addr = htonl(ipv4);
    a.sin_port = htons(port);
    return node_of(a);
}

std::unique_ptr<transport> open_udp(const settings& s, std::string& error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(s.port);
    if (inet_pton(AF_INET, s.address.c_str(), &local.sin_addr) != 1) {
        error = "IPX driver: " + setting_text(s.address_name, s.address) + " is not an IPv4 address";
        return nullptr;
    }
    // Every call but wait() says MSG_DONTWAIT; wait() blocks at most the receive time-out.
    unique_fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return error = failure("cannot open a UDP socket"), nullptr;
    const auto wait_us = std::chrono::duration_cast<std::chrono::microseconds>(transport::direct_wait).count();
    const timeval receive_timeout{0, static_cast<suseconds_t>(wait_us)};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);
    // Room for a burst while the program is busy or not scheduled; the kernel caps it at what
    // the machine allows (net.core.rmem_max).
    const int receive_buffer = 1 << 20;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return error = failure("cannot bind UDP " + s.address + ":" + std::to_string(s.port)), nullptr;
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len);

    if (!s.server_host) {
        const bool every_address = bound.sin_addr.s_addr == htonl(INADDR_ANY);
        if (every_address) {
            bound.sin_addr.s_addr = outward_address();
            const int on = 1;
            ::setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        }
        return std::make_unique<udp_transport>(std::move(fd), node_of(bound), false, every_address);
    }

    sockaddr_in server{};
    const std::string where = *s.server_host + ":" + std::to_string(s.server_port);
    if (!resolve_ipv4(*s.server_host, s.server_port, server))
        return error = "IPX driver: " + setting_text(s.server_name, where) + ": unknown host", nullptr;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
        return error = failure("cannot reach the IPXNET server " + where + " (" + setting_text(s.server_name, where) + ")"), nullptr;
    const std::optional<node_address> node = ipxnet::register_station(fd.get(), ipxnet::registration_wait, error);
    if (!node) return error += " (" + setting_text(s.server_name, where) + ")", nullptr;
    return std::make_unique<udp_transport>(std::move(fd), *node, true, false, where);
}

}  // namespace ipx
