// The station's IPX functions: the socket table, posted listens, sends, cancels, scheduled events
// and the delivery of received packets into listen ECBs.
#include "ipx/driver.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "ipx/ecb_memory.hpp"
#include "ipx/packet.hpp"
#include "ipx/transport.hpp"
#include "pc/clock.hpp"
#include "pc/host.hpp"
#include "pc/pacing.hpp"

namespace ipx {
namespace em = ecb_memory;

namespace {

constexpr std::size_t socket_table_size = 20;  // the usual IPX configuration
constexpr std::uint16_t first_dynamic_socket = 0x4000, last_dynamic_socket = 0x7FFF;  // wire values
// How long the driver idles when the program hands it control.
constexpr pc::duration idle_slice = std::chrono::milliseconds(1);
// How long a socket waits for the answer of a node it sent to, and how many such nodes it keeps.
constexpr pc::duration answer_wait = std::chrono::seconds(2);
constexpr std::size_t most_awaited = 32;

// A node this socket sent to and has not yet heard from.
struct awaited_answer {
    node_address node{};
    pc::duration until{};
};

struct open_socket_entry {
    std::uint16_t socket = 0;  // as held
    bool long_lived = false;
    std::deque<pc::far_ptr> listens;  // posted ECBs, oldest first
    std::vector<awaited_answer> awaited;
    pc::duration anyone_until{};  // until then an answer may come from any node

    void await(const node_address& node, pc::duration now) {
        std::erase_if(awaited, [&](const awaited_answer& a) { return a.node == node || a.until <= now; });
        if (awaited.size() >= most_awaited) {
            // More nodes asked than it keeps: an answer may come from one it forgot.
            awaited.erase(awaited.begin());
            anyone_until = now + answer_wait;
        }
        awaited.push_back({node, now + answer_wait});
    }
    // A broadcast: any node may answer it.
    void await_anyone(pc::duration now) { anyone_until = now + answer_wait; }
    // Takes `node` off the list; true when it was awaited.
    bool answered_by(const node_address& node, pc::duration now) {
        std::erase_if(awaited, [&](const awaited_answer& a) { return a.until <= now; });
        return std::erase_if(awaited, [&](const awaited_answer& a) { return a.node == node; }) > 0;
    }
    // Under a flood from other nodes the last listen is kept for an answer the program waits for:
    // the genuine reply must not come to find it taken by a packet the program will throw away.
    bool takes_packet_from(const node_address& source, pc::duration now) {
        if (answered_by(source, now)) return true;
        return listens.size() > 1 || awaited.empty() || now < anyone_until;
    }
};

struct scheduled_event {
    pc::far_ptr ecb;
    pc::event_id timer = 0;
};

bool same_ecb(pc::far_ptr a, pc::far_ptr b) { return pc::linear(a) == pc::linear(b); }

}  // namespace

struct driver::state {
    std::unique_ptr<transport> link;
    std::vector<open_socket_entry> sockets;
    std::vector<scheduled_event> scheduled;
    std::uint16_t next_dynamic = first_dynamic_socket;
    bool serving = false;        // guards against re-entry from event service routines
    bool just_posted = false;    // a send or listen since the last marker reading
    std::uint32_t marker_tick = 0;  // the tick the marker last showed, and how often running
    int marker_readings = 0;

    open_socket_entry* find(std::uint16_t socket) {
        auto it = std::find_if(sockets.begin(), sockets.end(),
                               [&](const open_socket_entry& s) { return s.socket == socket; });
        return it == sockets.end() ? nullptr : &*it;
    }
    bool listen_posted() const {
        return std::any_of(sockets.begin(), sockets.end(),
                           [](const open_socket_entry& s) { return !s.listens.empty(); });
    }
    // Runs `take` on the link unless the driver is serving already (an event service routine
    // calling back in); returns what it returned, or false.
    template <typename Take>
    bool serve_once(Take take) {
        if (serving) return false;
        serving = true;
        const bool came = take(*link);
        serving = false;
        return came;
    }
};

namespace {

// Ends an event: completion code, then the in-use flag (fragments are already written), then
// the event service routine if the ECB names one.
void complete(pc::far_ptr ecb, std::uint8_t completion, bool call_routine = true) {
    em::set_byte(ecb, ecb_offset::completion, completion);
    em::set_inuse(ecb, 0);
    const pc::far_ptr routine = em::far_at(ecb, ecb_offset::event_service_routine);
    if (call_routine && routine != pc::far_ptr{}) {
        pc::registers regs;
        regs.es = ecb.segment;
        regs.si = ecb.offset;
        regs.ax = 0x00FF;
        pc::far_call(routine, regs);
    }
}

std::vector<std::uint8_t> echo_answer(const node_address& pinger, const node_address& self) {
    std::vector<std::uint8_t> p(header_size, 0);
    packet::put16(p, packet::checksum, 0xFFFF);
    packet::put16(p, packet::length, header_size);
    packet::put_node(p, packet::destination_node, pinger);
    packet::put16(p, packet::destination_socket, packet::echo_socket_wire);
    packet::put_node(p, packet::source_node, self);
    packet::put16(p, packet::source_socket, packet::echo_socket_wire);
    return p;
}

}  // namespace

driver::driver(std::unique_ptr<transport> link, network_number network)
    : state_(std::make_unique<state>()), network_(network) {
    state_->link = std::move(link);
    state_->link->set_receiver([this](std::span<const std::uint8_t> d, std::optional<node_address> from) {
        receive(d, from);
    });
}

driver::~driver() {
    for (const scheduled_event& e : state_->scheduled) pc::cancel_call(e.timer);
    state_->link->set_receiver({});
}

node_address driver::node() const { return state_->link->node(); }
std::vector<std::string> driver::take_link_notices() { return state_->link->take_notices(); }
node_address driver::node_seen_by(const node_address& destination) const {
    return state_->link->node_seen_by(destination);
}

bool driver::wait_briefly() {
    return state_->serve_once([](transport& link) { return link.wait(); });
}

bool driver::wait_for_answer() {
    return state_->serve_once([](transport& link) { return link.wait_for_answer(); });
}

void driver::serve() {
    state_->serve_once([](transport& link) {
        link.poll();
        return false;
    });
}

std::uint8_t driver::open_socket(std::uint16_t& socket, bool long_lived) {
    serve();
    if (socket == 0) {
        // A dynamic socket: the next free number in 4000h-7FFFh.
        for (int tries = 0; tries <= last_dynamic_socket - first_dynamic_socket; ++tries) {
            const std::uint16_t wire = state_->next_dynamic;
            state_->next_dynamic = wire == last_dynamic_socket ? first_dynamic_socket : wire + 1;
            if (!state_->find(held_socket(wire))) {
                socket = held_socket(wire);
                break;
            }
        }
        if (socket == 0) return cc_socket_table_full;
    } else if (state_->find(socket)) {
        return cc_socket_already_open;
    }
    if (state_->sockets.size() >= socket_table_size) return cc_socket_table_full;
    state_->sockets.push_back({socket, long_lived, {}, {}, {}});
    return cc_success;
}

void driver::close_socket(std::uint16_t socket) {
    serve();
    auto it = std::find_if(state_->sockets.begin(), state_->sockets.end(),
                           [&](const open_socket_entry& s) { return s.socket == socket; });
    if (it == state_->sockets.end()) return;
    const std::deque<pc::far_ptr> listens = std::move(it->listens);
    state_->sockets.erase(it);
    for (pc::far_ptr ecb : listens) complete(ecb, cc_cancelled, false);
}

local_target driver::get_local_target(std::span<const std::uint8_t, 12> address) {
    serve();
    const network_number net{address[0], address[1], address[2], address[3]};
    local_target t;
    if (net != network_number{} && net != network_) return t;  // no route: FAh
    t.completion = cc_success;
    std::copy_n(address.begin() + 4, t.immediate.size(), t.immediate.begin());
    t.transport_time = 1;
    return t;
}

void driver::send_packet(pc::far_ptr ecb) {
    state_->just_posted = true;
    em::set_inuse(ecb, inuse_sending);
    const std::size_t limit = state_->link->max_packet();
    const std::vector<fragment> frags = em::fragments_of(ecb);
    std::vector<std::uint8_t> p = em::gather(frags, limit);
    if (p.size() < header_size || p.size() > limit) {
        complete(ecb, cc_malformed);
        return;
    }
    // The driver's part of the header, written back into the program's header fragment too.
    const node_address self = node();
    packet::put16(p, packet::checksum, 0xFFFF);
    packet::put16(p, packet::length, static_cast<std::uint16_t>(p.size()));
    p[packet::transport_control] = 0;
    packet::put_network(p, packet::source_network, network_);
    packet::put_node(p, packet::source_node, self);
    p[packet::source_socket] = em::byte_at(ecb, ecb_offset::socket);
    p[packet::source_socket + 1] = em::byte_at(ecb, ecb_offset::socket + 1);
    em::scatter(frags, std::span(p).first(header_size));

    const node_address destination = packet::get_node(p, packet::destination_node);
    bool sent = true;
    if (destination == self) {
        complete(ecb, cc_success);
        receive(p, self);  // to this station: straight to its own listens
        return;
    }
    sent = state_->link->send(p, em::node_at(ecb, ecb_offset::immediate_address));
    if (sent) {
        if (open_socket_entry* s = state_->find(packet::held16(p, packet::source_socket))) {
            const pc::duration now = pc::current_host().now();
            if (packet::is_broadcast(destination)) s->await_anyone(now);
            else s->await(destination, now);
        }
    }
    complete(ecb, sent ? cc_success : cc_failed);
}

std::uint8_t driver::listen_for_packet(pc::far_ptr ecb) {
    state_->just_posted = true;
    serve();  // what came while nothing listened is dropped, not kept for this listen
    open_socket_entry* s = state_->find(em::word_at(ecb, ecb_offset::socket));
    if (!s) {
        complete(ecb, cc_failed, false);
        return cc_failed;
    }
    if (std::none_of(s->listens.begin(), s->listens.end(), [&](pc::far_ptr e) { return same_ecb(e, ecb); })) {
        em::set_inuse(ecb, inuse_listening);
        s->listens.push_back(ecb);
    }
    return cc_success;
}

void driver::schedule_event(pc::far_ptr ecb, std::uint16_t ticks) {
    serve();
    em::set_inuse(ecb, inuse_scheduled);
    const pc::duration when = pc::tick_time(pc::ticks() + ticks);
    const pc::event_id id = pc::call_at(when, [this, ecb] {
        auto& list = state_->scheduled;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const scheduled_event& e) { return same_ecb(e.ecb, ecb); }),
                   list.end());
        complete(ecb, cc_success);
    });
    state_->scheduled.push_back({ecb, id});
}

std::uint8_t driver::cancel_event(pc::far_ptr ecb) {
    serve();
    for (open_socket_entry& s : state_->sockets) {
        auto it = std::find_if(s.listens.begin(), s.listens.end(), [&](pc::far_ptr e) { return same_ecb(e, ecb); });
        if (it != s.listens.end()) {
            s.listens.erase(it);
            complete(ecb, cc_cancelled, false);
            return cc_success;
        }
    }
    auto& list = state_->scheduled;
    auto it = std::find_if(list.begin(), list.end(), [&](const scheduled_event& e) { return same_ecb(e.ecb, ecb); });
    if (it != list.end()) {
        pc::cancel_call(it->timer);
        list.erase(it);
        complete(ecb, cc_cancelled, false);
        return cc_success;
    }
    return em::inuse(ecb) == 0 ? cc_failed : cc_ecb_not_cancellable;
}

std::uint16_t driver::interval_marker() {
    // A waiting listen: the host's idle wait serves the socket itself, at once when something is
    // there; otherwise nothing the program sees changes before the marker's next step that it
    // acts on (the next tick, or the end of the loop's clock horizon), so the wait lasts until
    // then. A program that reads the marker twice running sees one value, as on the PC where a
    // reading takes microseconds: only a further reading of a value already seen twice waits.
    // The first reading after a send or a listen does not wait: programs read the marker
    // between posting a listen and sending the request.
    const bool fresh = std::exchange(state_->just_posted, false);
    const bool seen_enough = state_->marker_readings >= 2 && state_->marker_tick == pc::ticks();
    if (fresh) {
        // Nothing to take yet: the reply to what was just sent cannot be here.
    } else if (state_->listen_posted() && !state_->serving && seen_enough) {
        pc::host& h = pc::current_host();
        // The answer to what was just sent comes in microseconds: waited for in the socket
        // itself (right after the send, looked for there without sleeping), with nothing else
        // due meanwhile (the next tick, a timer), before an idle wait that serves everything.
        const pc::duration until = std::min(pc::next_clock_change(), pc::next_call_time());
        const bool direct = h.real_clock() && until - h.now() >= transport::direct_wait && wait_for_answer();
        if (!direct) h.idle(std::max(pc::next_clock_change() - h.now(), pc::duration::zero()));
        pc::pacing::waited();
    } else {
        serve();
    }
    const std::uint32_t tick = pc::ticks();
    state_->marker_readings = tick == state_->marker_tick ? state_->marker_readings + 1 : 1;
    state_->marker_tick = tick;
    return static_cast<std::uint16_t>(tick);
}

void driver::relinquish_control() {
    if (!state_->serving) pc::current_host().idle(idle_slice);  // serves the socket too
}

void driver::receive(std::span<const std::uint8_t> datagram, std::optional<node_address> sender) {
    // An event service routine may call the driver; it must not take more datagrams meanwhile
    // (the transport is in the middle of handing over a batch).
    const bool was_serving = std::exchange(state_->serving, true);
    deliver(datagram, sender);
    state_->serving = was_serving;
}

void driver::deliver(std::span<const std::uint8_t> datagram, std::optional<node_address> sender) {
    if (datagram.size() < header_size || packet::get16(datagram, packet::length) != datagram.size()) return;
    // A copy to rewrite the source in: on the stack for every packet a transport carries (each
    // answer a console waits for passes here), on the heap for anything longer.
    std::array<std::uint8_t, packet::max_direct> on_stack;
    std::vector<std::uint8_t> on_heap;
    std::span<std::uint8_t> p;
    if (datagram.size() <= on_stack.size()) {
        p = std::span(on_stack).first(datagram.size());
    } else {
        on_heap.resize(datagram.size());
        p = on_heap;
    }
    std::copy(datagram.begin(), datagram.end(), p.begin());
    if (sender) {
        // Direct mode: the source is who actually sent it, whatever the header claims.
        packet::put_network(p, packet::source_network, network_);
        packet::put_node(p, packet::source_node, *sender);
    }
    const node_address source = packet::get_node(p, packet::source_node);

    if (packet::get16(p, packet::destination_socket) == packet::echo_socket_wire) {
        const bool is_echo_request = p.size() == header_size &&
                                     packet::get16(p, packet::source_socket) == packet::echo_socket_wire &&
                                     packet::get_node(p, packet::destination_node) == broadcast_node;
        if (is_echo_request && source != node()) state_->link->send(echo_answer(source, node()), source);
        return;  // the driver's own socket
    }

    open_socket_entry* s = state_->find(packet::held16(p, packet::destination_socket));
    if (!s || s->listens.empty()) return;  // no listen posted: dropped
    if (!s->takes_packet_from(source, pc::current_host().now())) return;
    const pc::far_ptr ecb = s->listens.front();
    s->listens.pop_front();
    const bool fitted = em::scatter(em::fragments_of(ecb), p);
    em::set_node(ecb, ecb_offset::immediate_address, source);
    complete(ecb, fitted ? cc_success : cc_malformed);
}

void driver::dispatch(pc::registers& r) {
    const pc::far_ptr es_si{r.si, r.es};
    switch (r.bx) {
    case fn_open_socket: {
        std::uint16_t socket = r.dx;
        r.set_al(open_socket(socket, r.al() == 0xFF));
        r.dx = socket;
        break;
    }
    case fn_close_socket:
        close_socket(r.dx);
        break;
    case fn_get_local_target: {
        std::array<std::uint8_t, 12> address;
        pc::read_block(pc::linear(es_si), address);
        const local_target t = get_local_target(address);
        if (t.completion == cc_success) pc::write_block(pc::linear(r.es, r.di), t.immediate);
        r.ax = t.completion;
        r.cx = t.transport_time;
        break;
    }
    case fn_send_packet:
        send_packet(es_si);
        break;
    case fn_listen_for_packet:
        r.set_al(listen_for_packet(es_si));
        break;
    case fn_schedule_event:
        schedule_event(es_si, r.ax);
        break;
    case fn_cancel_event:
        r.set_al(cancel_event(es_si));
        break;
    case fn_get_interval_marker:
        r.ax = interval_marker();
        break;
    case fn_get_internetwork_address: {
        std::array<std::uint8_t, 10> address;
        std::copy(network_.begin(), network_.end(), address.begin());
        const node_address n = node();
        std::copy(n.begin(), n.end(), address.begin() + 4);
        pc::write_block(pc::linear(es_si), address);
        break;
    }
    case fn_node_seen_by: {
        node_address destination;
        pc::read_block(pc::linear(es_si), destination);
        pc::write_block(pc::linear(r.es, r.di), node_seen_by(destination));
        break;
    }
    case fn_relinquish_control:
        relinquish_control();
        break;
    case fn_disconnect_from_target:
        serve();
        break;
    default:
        break;  // not a function this driver has: registers unchanged
    }
}

}  // namespace ipx
