// The resident IPX driver: one station on an IPX network carried in UDP (or on the in-process
// test network). Programs reach it the DOS way, through INT 2Fh AX=7A00h and a far call to its
// entry point with the function number in BX; programs written in C++ on the same emulated PC
// may also call the member functions below, which do exactly what the far-call functions do.
// Event control blocks and their fragments always live in emulated PC memory and are named by
// far pointers; the driver writes the fragments before it clears an ECB's in-use flag (a release
// store; read it with std::atomic_ref acquire loads, never a cached copy). An ECB whose event
// service routine pointer is non-zero has that routine far-called once it completes (not when it
// is cancelled), with ES:SI = the ECB and AL = FFh.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/interrupts.hpp"
#include "pc/memory.hpp"

namespace ipx {

using network_number = std::array<std::uint8_t, 4>;  // wire order
using node_address = std::array<std::uint8_t, 6>;    // IPv4 then UDP port, wire order

inline constexpr node_address broadcast_node{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// IPX function numbers (BX at the entry point).
enum function : std::uint16_t {
    fn_open_socket = 0x00,
    fn_close_socket = 0x01,
    fn_get_local_target = 0x02,
    fn_send_packet = 0x03,
    fn_listen_for_packet = 0x04,
    fn_schedule_event = 0x05,
    fn_cancel_event = 0x06,
    fn_get_interval_marker = 0x08,
    fn_get_internetwork_address = 0x09,
    fn_relinquish_control = 0x0A,
    fn_disconnect_from_target = 0x0B,
    // Kestro's own: ES:SI = a destination node (6 bytes); writes at ES:DI the node this station
    // shows to that destination (see node_seen_by).
    fn_node_seen_by = 0xF0,
};

// Completion codes: in AL after a call, and in an ECB's completion-code byte.
inline constexpr std::uint8_t cc_success = 0x00;
inline constexpr std::uint8_t cc_ecb_not_cancellable = 0xF9;
inline constexpr std::uint8_t cc_no_route = 0xFA;
inline constexpr std::uint8_t cc_cancelled = 0xFC;
inline constexpr std::uint8_t cc_malformed = 0xFD;      // packet did not fit / bad fragments
inline constexpr std::uint8_t cc_socket_table_full = 0xFE;
inline constexpr std::uint8_t cc_failed = 0xFF;         // socket not open, already open, send failed
inline constexpr std::uint8_t cc_socket_already_open = 0xFF;

// ECB in-use flag values while the driver holds it.
inline constexpr std::uint8_t inuse_sending = 0xFF;
inline constexpr std::uint8_t inuse_listening = 0xFE;
inline constexpr std::uint8_t inuse_scheduled = 0xFD;

// Byte offsets inside an ECB, as the IPX interface lays it out.
namespace ecb_offset {
inline constexpr std::uint16_t link = 0;                  // far pointer, the driver's
inline constexpr std::uint16_t event_service_routine = 4; // far pointer, 0 for none
inline constexpr std::uint16_t inuse = 8;
inline constexpr std::uint16_t completion = 9;
inline constexpr std::uint16_t socket = 10;               // wire order
inline constexpr std::uint16_t workspace = 12;            // 4 + 12 bytes, the driver's
inline constexpr std::uint16_t immediate_address = 28;    // 6 bytes
inline constexpr std::uint16_t fragment_count = 34;
inline constexpr std::uint16_t fragments = 36;            // each: far pointer, then 16-bit size
inline constexpr std::uint16_t fragment_size = 6;
}  // namespace ecb_offset

inline constexpr std::size_t header_size = 30;

// A ready-made ECB with N fragments for programs that place their own (the console has its own
// records in link/). Trivially copyable; place it in PC memory with pc::place.
struct fragment {
    pc::far_ptr address;
    std::uint16_t size = 0;
};
template <std::size_t N>
struct ecb {
    pc::far_ptr linkaddress;
    pc::far_ptr eventserviceroutine;
    std::uint8_t inuseflag = 0;
    std::uint8_t completioncode = 0;
    std::uint16_t socketnumber = 0;  // wire order: socket 0x87E9 is the value 0xE987
    std::array<std::uint8_t, 16> workspace{};
    node_address immediateaddress{};
    std::uint16_t fragmentcount = 0;
    std::array<fragment, N> fragments{};
};
static_assert(sizeof(ecb<1>) == 42 && sizeof(ecb<2>) == 48 && sizeof(ecb<3>) == 54);

// Socket numbers as programs hold them: the two wire bytes in memory order.
constexpr std::uint16_t held_socket(std::uint16_t wire_socket) {
    return static_cast<std::uint16_t>((wire_socket >> 8) | (wire_socket << 8));
}

// Where the station's packets go.
struct settings {
    enum class kind { udp, none } driver = kind::udp;
    std::uint16_t port = 0;                  // 0: any free port
    std::string address = "0.0.0.0";         // local IPv4 address to bind
    network_number network{};                // this network's number
    std::optional<std::string> server_host;  // server mode when set
    std::uint16_t server_port = 0;
    // How messages name the address and server settings: the environment's by default; a program
    // with options of its own names those ("--server"), as its user typed them.
    std::string address_name = "IPX_ADDRESS", server_name = "IPX_SERVER";
};

// "IPX_SERVER=host:port" or "--server host:port", after how the setting was given.
std::string setting_text(const std::string& name, const std::string& value);

// Reads IPX_DRIVER, IPX_PORT, IPX_ADDRESS, IPX_NETWORK and IPX_SERVER. A malformed value gives
// nothing and a one-line message naming the setting in `error`.
std::optional<settings> settings_from_environment(std::string& error);
// Parsers for the individual forms (also used by programs with command-line options).
std::optional<network_number> parse_network(std::string_view hex8);
std::optional<std::uint16_t> parse_port(std::string_view decimal);
bool parse_server(std::string_view host_port, std::string& host, std::uint16_t& port);

class transport;

// Result of get local target.
struct local_target {
    std::uint8_t completion = cc_no_route;
    node_address immediate{};
    std::uint16_t transport_time = 0;  // ticks
};

// One station. Single-threaded: datagrams are taken when the host idles (the transport watches
// its descriptor) and at the start of every driver call.
class driver {
public:
    driver(std::unique_ptr<transport> link, network_number network);
    ~driver();
    driver(const driver&) = delete;
    driver& operator=(const driver&) = delete;

    // 00h: `socket` as held (wire order); 0 asks for a dynamic socket, returned in `socket`.
    std::uint8_t open_socket(std::uint16_t& socket, bool long_lived = false);
    // 01h: cancels the socket's pending listens (completion FCh) and frees it.
    void close_socket(std::uint16_t socket);
    // 02h: `address` = network (4), node (6), socket (2).
    local_target get_local_target(std::span<const std::uint8_t, 12> address);
    // 03h: sends the packet the ECB's fragments hold; the header's checksum, length, transport
    // control and source address are filled in. Completes before returning.
    void send_packet(pc::far_ptr ecb);
    // 04h: posts a listen on the ECB's socket; 0 or FFh (socket not open).
    std::uint8_t listen_for_packet(pc::far_ptr ecb);
    // 05h: completes the ECB after `ticks` timer ticks.
    void schedule_event(pc::far_ptr ecb, std::uint16_t ticks);
    // 06h: 0 when taken back (its completion FCh), FFh when not in use.
    std::uint8_t cancel_event(pc::far_ptr ecb);
    // 08h: PC timer ticks as a 16-bit count. While a listen is posted the host idles first, for
    // at most a millisecond and less when a datagram comes, so a polling loop costs little.
    std::uint16_t interval_marker();
    // 09h: this station's network and node.
    network_number network() const { return network_; }
    node_address node() const;
    // This station's node as `destination` sees its packets: node() except in direct mode when
    // bound to every interface, where the route to `destination` decides the address.
    node_address node_seen_by(const node_address& destination) const;
    // 0Ah: lets the host idle up to a millisecond, serving the socket.
    void relinquish_control();

    // What happened to the link since the last call (an IPXNET server gone, registered again).
    std::vector<std::string> take_link_notices();

    // The far-call entry: dispatches on BX with the registers of the IPX interface.
    void dispatch(pc::registers& regs);
    // Takes every datagram that has arrived (done by every call above, too).
    void serve();
    // Waits in the socket itself, up to the transport's direct wait, for datagrams and takes
    // them: true when any came (false at once for a transport that cannot wait on its own).
    bool wait_briefly();
    // For up to `awake`, looks at the socket without sleeping for datagrams and takes them: true
    // when any came (false at once for a transport that cannot look on its own).
    bool look_awake(std::chrono::microseconds awake);

    // Receipt from the transport. `sender` is the datagram's actual sender when the transport
    // knows it (direct mode), or empty when only the header can say (server mode).
    void receive(std::span<const std::uint8_t> datagram, std::optional<node_address> sender);

    struct state;

private:
    void deliver(std::span<const std::uint8_t> datagram, std::optional<node_address> sender);

    std::unique_ptr<state> state_;
    network_number network_;
};

// The resident driver of this program: answers INT 2Fh AX=7A00h with AL=FFh and ES:DI = its
// entry point, where it installs its far routine.
inline constexpr pc::far_ptr entry_point{0x0010, 0x0C00};

// Opens the transport the settings name and makes that driver resident. Returns false (with a
// one-line reason in `error`) when no driver is loaded: IPX_DRIVER=none, the socket cannot be
// bound, or an IPXNET server does not answer the registration within 2 seconds.
bool load_resident(const settings& s, std::string& error);
// As above from the environment; a reason is written to standard error (none for IPX_DRIVER=none).
bool load_resident_from_environment();
// Makes the given driver resident (tests: a driver on the test network).
driver& load_resident(std::unique_ptr<driver> d);
// The resident driver, or nullptr.
driver* resident();
// Unhooks and destroys the resident driver (tests).
void unload_resident();

}  // namespace ipx
