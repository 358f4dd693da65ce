// Places the console's IPX records in the program's data segment of emulated memory.
#include "link/ipx_records.hpp"

namespace nodelink {
namespace {

template <class T>
T& placed(std::uint16_t offset) {
    return pc::place<T>(pc::program_data_segment, offset);
}

}  // namespace

ipx_ecb_format& ipx_ecb_listen = placed<ipx_ecb_format>(record_offset::ipx_ecb_listen);
ipx_ecb_format2& ipx_ecb_send = placed<ipx_ecb_format2>(record_offset::ipx_ecb_send);
ipx_head& ipxheader_listen = placed<ipx_head>(record_offset::ipxheader_listen);
ipx_head& ipxheader_send = placed<ipx_head>(record_offset::ipxheader_send);
ipx_command& ipxcommand_listen = placed<ipx_command>(record_offset::ipxcommand_listen);
ipx_command& ipxcommand_send = placed<ipx_command>(record_offset::ipxcommand_send);
incoming_data_area& incoming_data = placed<incoming_data_area>(record_offset::incoming_data);
target_record& request_buffer = placed<target_record>(record_offset::request_buffer);
target_record& request_buffer2 = placed<target_record>(record_offset::request_buffer2);
session_message& sessionmessage_send = placed<session_message>(record_offset::sessionmessage_send);
session_tail& sessiontail_listen = placed<session_tail>(record_offset::sessiontail_listen);

pc::far_ptr far_address(const void* record) {
    const pc::far_ptr normalised = pc::far_address_of(record);
    const std::uint32_t offset = pc::linear(normalised) - pc::linear(pc::program_data_segment, 0);
    if (offset > 0xFFFF) return normalised;  // elsewhere in memory: any equivalent form will do
    return {static_cast<std::uint16_t>(offset), pc::program_data_segment};
}

void reset_records() {
    placed<ipx_ecb_format>(record_offset::ipx_ecb_listen);
    placed<ipx_ecb_format2>(record_offset::ipx_ecb_send);
    placed<ipx_head>(record_offset::ipxheader_listen);
    placed<ipx_head>(record_offset::ipxheader_send);
    placed<ipx_command>(record_offset::ipxcommand_listen);
    placed<ipx_command>(record_offset::ipxcommand_send);
    placed<incoming_data_area>(record_offset::incoming_data);
    placed<target_record>(record_offset::request_buffer);
    placed<target_record>(record_offset::request_buffer2);
    placed<session_message>(record_offset::sessionmessage_send);
    placed<session_tail>(record_offset::sessiontail_listen);
}

}  // namespace nodelink
