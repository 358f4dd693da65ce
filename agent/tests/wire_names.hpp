// The wire's names as the agent's unit tests use them, from the station library.
#pragma once

#include "station/protocol.hpp"

namespace agent::test_names {

using station::agent_socket;
using station::block_size;
using station::command_block_read;
using station::command_reboot;
using station::command_status;
using station::console_socket;
using station::request_size;
inline constexpr std::uint8_t request_marker = station::plain_marker;
inline constexpr std::uint8_t reply_packet_type = station::packet_type;
namespace record = station::record_at;

}  // namespace agent::test_names
