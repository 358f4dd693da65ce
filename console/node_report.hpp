// The workstation report: the action of a menu item whose hidden text names a workstation as
// "[network] [node]". It pings the remote agent, shows "Ping Results" and offers the live view.
#pragma once

#include <array>
#include <cstdint>

namespace console {

extern std::array<std::uint8_t, 4> network_address;
extern std::array<std::uint8_t, 6> node_address;
extern std::array<std::uint8_t, 6> immediate_address;
extern std::uint16_t actualpingtime;
extern std::uint8_t video_supported;

// The value of one hexadecimal digit; blanks and anything else count as 0.
std::uint8_t atohexhalfbyte(std::uint8_t character);
// The "IPX is working..." box; the caller closes it with popwindow.
void displayworkingbox();
// Runs the report for the workstation named in lasthiddentext.
void node_status_report();

void reset_report_state();  // tests

}  // namespace console
