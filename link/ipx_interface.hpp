// The console's thin layer over the IPX driver (namespace nodelink, the remote node link; "link" itself is
// taken by the POSIX function of that name): detection through the multiplex interrupt and
// one far call of the driver's entry point per operation, with the registers of the IPX
// interface. Nothing here waits or looks at results; completion shows in the ECB's in-use flag.
#pragma once

#include <array>
#include <cstdint>

#include "link/ipx_records.hpp"
#include "pc/memory.hpp"

namespace nodelink {

// The driver's far entry point; zero until ipxdetect finds the driver.
extern pc::far_ptr ipxspxcallptr;

// 0 when a driver answers INT 2Fh AX=7A00h with AL=FFh (its entry point kept), else -1.
std::int16_t ipxdetect();
// Function 00h, long-lived (AL=FFh); `socket` as held. The driver's completion code.
std::uint8_t openspecifiedsocket(std::uint16_t socket);
// Function 01h.
void closespecifiedsocket(std::uint16_t socket);
// Function 02h on bytes 0-11 of the record; the driver writes bytes 12-17, and AH, AL and CX
// are stored in bytes 18, 19 and 20-21.
void ipxgetlocaltarget(target_record& record);
// Function 03h.
void ipxsendpacket(ipx_ecb_format2& ecb);
void ipxsendpacket(ipx_ecb_format& ecb);
// Function 04h; the driver's completion code.
std::uint8_t ipxlistenforpacket(ipx_ecb_format& ecb);
std::uint8_t ipxlistenforpacket(ipx_ecb_format2& ecb);
// Function 06h; the driver's completion code.
std::uint8_t ipxcancelevent(ipx_ecb_format& ecb);
std::uint8_t ipxcancelevent(ipx_ecb_format2& ecb);
// Function 08h: the interval marker, a 16-bit tick count.
std::uint16_t ipxgetintervalmarker();

// The in-use flag as the driver left it at this moment: read afresh on every call, never cached.
std::uint8_t inuseflag(ipx_ecb_format& ecb);
std::uint8_t inuseflag(ipx_ecb_format2& ecb);

// Forgets the entry point and zeroes the records (tests).
void reset();

}  // namespace nodelink
