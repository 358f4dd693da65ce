// The wire's byte vectors against the station library itself: the requests a console sends
// built byte for byte, each plain reply taken or refused by the reply rules, and each plain
// answer built from the vectors' station screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ipx/packet.hpp"
#include "station/answer.hpp"
#include "station/record.hpp"
#include "station/wire.hpp"
#include "tests/support/wire_vectors.hpp"

namespace {

using testsupport::wire_vector;
using bytes = std::vector<std::uint8_t>;
namespace pk = ipx::packet;

const std::vector<wire_vector>& vectors() {
    static const std::vector<wire_vector> all = testsupport::read_wire_vectors();
    return all;
}

station::address destination_of(const bytes& packet) {
    station::address a;
    std::copy_n(packet.begin() + pk::destination_network, 4, a.network.begin());
    a.node = pk::get_node(packet, pk::destination_node);
    return a;
}

station::request request_of(const bytes& packet) {
    const station::request_fields f =
        station::decode_request(std::span<const std::uint8_t>(packet).subspan(station::header_size).first<station::record_size>());
    return {f.command, f.segment, f.offset, f.quantity, {}, {}};
}

// The vectors' station: mode 03h, the cursor at column 5, row 2, the block at B800h:0200h.
std::unique_ptr<std::array<std::uint8_t, pc::memory_size>> vector_screen() {
    auto memory = std::make_unique<std::array<std::uint8_t, pc::memory_size>>();
    (*memory)[pc::linear(pc::bios_data_segment, pc::bda_video_mode)] = 0x03;
    (*memory)[pc::linear(pc::bios_data_segment, pc::bda_cursor)] = 5;
    (*memory)[pc::linear(pc::bios_data_segment, pc::bda_cursor + 1)] = 2;
    for (std::uint32_t i = 0; i < 512; ++i) (*memory)[pc::linear(0xB800, 0x0200) + i] = static_cast<std::uint8_t>(i);
    return memory;
}

TEST(Vectors, TheFileHoldsEveryFormAndEachNameOnce) {
    std::vector<std::string> names;
    int requests = 0, replies = 0, refused = 0, dropped = 0;
    for (const wire_vector& v : vectors()) {
        names.push_back(v.name);
        (v.request ? requests : replies) += 1;
        refused += !v.request && !v.taken;
        dropped += v.request && v.answer == "none";
        EXPECT_GE(v.bytes.size(), station::request_size - 1) << v.name;
        if (!v.request) {
            EXPECT_NO_THROW(testsupport::vector_named(vectors(), v.to)) << v.name;
        }
        if (v.request && !v.answer.empty() && v.answer != "none") {
            EXPECT_NO_THROW(testsupport::vector_named(vectors(), v.answer)) << v.name;
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_GT(requests, 0);
    EXPECT_GT(replies, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(dropped, 0);
}

TEST(Vectors, ConsolesSendThePlainRequestsByteForByte) {
    for (const wire_vector& v : vectors()) {
        if (!v.request || !v.sent) continue;
        const auto built = station::request_packet(destination_of(v.bytes), request_of(v.bytes));
        bytes expected = v.bytes;
        std::fill_n(expected.begin() + pk::source_network, 12, std::uint8_t{0});  // the driver's part
        EXPECT_EQ(testsupport::hex_of(bytes(built.begin(), built.end())), testsupport::hex_of(expected)) << v.name;
    }
}

TEST(Vectors, EachPlainReplyIsTakenOrRefusedAsTheFileSays) {
    for (const wire_vector& v : vectors()) {
        if (v.request) continue;
        const wire_vector& asked = testsupport::vector_named(vectors(), v.to);
        const bool taken = station::from_station(station::source_of(v.bytes), destination_of(asked.bytes)) &&
                           station::read_reply(v.bytes, request_of(asked.bytes)).has_value();
        EXPECT_EQ(taken, v.taken) << v.name << ": " << v.what;
    }
}

TEST(Vectors, TheAnswersAreBuiltFromTheStationsScreen) {
    const auto memory = vector_screen();
    for (const wire_vector& v : vectors()) {
        if (!v.request || v.answer == "none") continue;
        ASSERT_TRUE(station::read_plain_request(v.bytes)) << v.name;
        std::array<std::uint8_t, station::block_reply_size> reply{};
        const std::size_t size = station::plain_reply(v.bytes, station::memory_view(*memory), reply);
        EXPECT_EQ(testsupport::hex_of(bytes(reply.begin(), reply.begin() + size)),
                  testsupport::hex_of(testsupport::vector_named(vectors(), v.answer).bytes))
            << v.name;
    }
}

}  // namespace
