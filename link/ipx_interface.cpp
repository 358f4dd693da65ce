// Detection of the IPX driver and the far calls of its functions.
#include "link/ipx_interface.hpp"

#include <algorithm>
#include <atomic>

#include "pc/interrupts.hpp"

namespace nodelink {

pc::far_ptr ipxspxcallptr{};

namespace {

constexpr std::uint8_t multiplex_interrupt = 0x2F;
constexpr std::uint16_t ipx_installation_check = 0x7A00;

enum ipx_function : std::uint16_t {
    open_socket = 0x00,
    close_socket = 0x01,
    get_local_target = 0x02,
    send_packet = 0x03,
    listen_for_packet = 0x04,
    cancel_event = 0x06,
    get_interval_marker = 0x08,
};

pc::registers call(ipx_function function, pc::registers regs = {}) {
    regs.bx = function;
    pc::far_call(ipxspxcallptr, regs);
    return regs;
}

// ES:SI at a record.
pc::registers at_es_si(const void* record) {
    const pc::far_ptr p = far_address(record);
    pc::registers regs;
    regs.es = p.segment;
    regs.si = p.offset;
    return regs;
}

std::uint8_t read_inuse(std::uint8_t& flag) {
    return std::atomic_ref<std::uint8_t>(flag).load(std::memory_order_acquire);
}

}  // namespace

std::int16_t ipxdetect() {
    pc::registers regs;
    regs.ax = ipx_installation_check;
    pc::interrupt(multiplex_interrupt, regs);
    if (regs.al() != 0xFF) return -1;
    ipxspxcallptr = pc::far_ptr{regs.di, regs.es};
    return 0;
}

std::uint8_t openspecifiedsocket(std::uint16_t socket) {
    pc::registers regs;
    regs.ax = 0x00FF;  // long-lived
    regs.dx = socket;
    return call(open_socket, regs).al();
}

void closespecifiedsocket(std::uint16_t socket) {
    pc::registers regs;
    regs.dx = socket;
    call(close_socket, regs);
}

void ipxgetlocaltarget(target_record& record) {
    pc::registers regs = at_es_si(&record[0]);
    regs.di = far_address(&record[12]).offset;
    regs = call(get_local_target, regs);
    record[18] = regs.ah();
    record[19] = regs.al();
    record[20] = static_cast<std::uint8_t>(regs.cx);
    record[21] = static_cast<std::uint8_t>(regs.cx >> 8);
}

void ipxsendpacket(ipx_ecb_format2& ecb) { call(send_packet, at_es_si(&ecb)); }
void ipxsendpacket(ipx_ecb_format& ecb) { call(send_packet, at_es_si(&ecb)); }
std::uint8_t ipxlistenforpacket(ipx_ecb_format& ecb) { return call(listen_for_packet, at_es_si(&ecb)).al(); }
std::uint8_t ipxlistenforpacket(ipx_ecb_format2& ecb) { return call(listen_for_packet, at_es_si(&ecb)).al(); }
std::uint8_t ipxcancelevent(ipx_ecb_format& ecb) { return call(cancel_event, at_es_si(&ecb)).al(); }
std::uint8_t ipxcancelevent(ipx_ecb_format2& ecb) { return call(cancel_event, at_es_si(&ecb)).al(); }
std::uint16_t ipxgetintervalmarker() { return call(get_interval_marker).ax; }

std::uint8_t inuseflag(ipx_ecb_format& ecb) { return read_inuse(ecb.inuseflag); }
std::uint8_t inuseflag(ipx_ecb_format2& ecb) { return read_inuse(ecb.inuseflag); }

void reset() {
    ipxspxcallptr = {};
    reset_records();
}

}  // namespace nodelink
