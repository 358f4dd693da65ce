// The in-process test network: datagrams delivered by timers on the emulated PC's clock.
#include "ipx/test_network.hpp"

#include <algorithm>
#include <map>

#include "ipx/packet.hpp"
#include "pc/host.hpp"

namespace ipx {

struct test_network::state {
    test_network* owner = nullptr;
    std::map<node_address, transport::receiver*> stations;
    std::map<node_address, peer> peers;
    std::vector<pc::event_id> pending;
};

namespace {

class test_endpoint final : public transport {
public:
    test_endpoint(std::weak_ptr<test_network::state> net, node_address node) : net_(std::move(net)), node_(node) {
        if (auto s = net_.lock()) s->stations[node_] = &receiver_;
    }
    ~test_endpoint() override {
        if (auto s = net_.lock()) s->stations.erase(node_);
    }
    node_address node() const override { return node_; }
    void set_receiver(receiver r) override { receiver_ = std::move(r); }
    std::size_t max_packet() const override { return packet::max_direct; }
    bool send(std::span<const std::uint8_t> datagram, const node_address& immediate) override {
        auto s = net_.lock();
        if (!s) return false;
        s->owner->send(node_, immediate, datagram);
        return true;
    }

private:
    std::weak_ptr<test_network::state> net_;
    node_address node_;
    receiver receiver_;
};

void deliver(test_network::state& s, const test_network::datagram& d) {
    const bool broadcast = packet::is_broadcast(d.to);
    std::vector<transport::receiver*> targets;
    for (auto& [node, r] : s.stations)
        if (broadcast ? node != d.from : node == d.to) targets.push_back(r);
    for (transport::receiver* r : targets)
        if (*r) (*r)(d.bytes, d.from);
    auto p = s.peers.find(d.to);
    if (p != s.peers.end()) {
        test_network::peer answer = p->second;  // it may add or replace peers
        answer(d, *s.owner);
    }
}

}  // namespace

test_network::test_network() : state_(std::make_shared<state>()) { state_->owner = this; }

test_network::~test_network() {
    for (pc::event_id id : state_->pending) pc::cancel_call(id);
}

std::unique_ptr<transport> test_network::endpoint(const node_address& node) {
    return std::make_unique<test_endpoint>(state_, node);
}

void test_network::add_peer(const node_address& node, peer p) { state_->peers[node] = std::move(p); }

void test_network::send(const node_address& from, const node_address& to, std::span<const std::uint8_t> bytes) {
    datagram d{from, to, {bytes.begin(), bytes.end()}};
    sent.push_back(d);
    if (drop_if && drop_if(d)) return;
    auto id = std::make_shared<pc::event_id>(0);
    std::weak_ptr<state> net = state_;
    *id = pc::call_at(pc::current_host().now() + delay, [net, d = std::move(d), id] {
        auto s = net.lock();
        if (!s) return;
        std::erase(s->pending, *id);
        deliver(*s, d);
    });
    state_->pending.push_back(*id);
}

node_address loopback_node(std::uint16_t port) {
    return {0x7F, 0x00, 0x00, 0x01, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
}

}  // namespace ipx
