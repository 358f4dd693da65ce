// The wire's byte vectors against KAGENT.COM inside DOSBox: each plain request of the file, sent
// with this station's and the DOS workstation's addresses in place of the file's, is answered
// with the file's reply (the cursor and the block's bytes aside, which the DOS session decides)
// or not at all. Runs first in its program, while the session shows the DOS prompt in mode 03h.
#include "dosagent/tests/station_fixture.hpp"

#include <algorithm>

#include "tests/support/wire_vectors.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;
using testsupport::wire_vector;

const Node vector_console{0x7F, 0, 0, 1, 0x9C, 0x40}, vector_station{0x7F, 0, 0, 1, 0x87, 0xE9};

// The file's packet with `console` and `station` in the place of the file's nodes.
Bytes with_nodes(Bytes packet, const Node& console, const Node& station) {
    for (const std::size_t at : {std::size_t{10}, std::size_t{22}}) {
        const Node found = node_at(packet, at);
        const Node* put = found == vector_console ? &console : found == vector_station ? &station : nullptr;
        if (put) std::copy(put->begin(), put->end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return packet;
}

// What the DOS session decides rather than the request: the cursor, and the block's bytes.
Bytes masked(Bytes reply) {
    if (reply.size() >= header_size + record_size) reply[38] = reply[39] = 0;
    if (reply.size() > header_size + record_size)
        std::fill(reply.begin() + header_size + record_size, reply.end(), std::uint8_t{0});
    return reply;
}

class DosVectors : public StationTest {};

TEST_F(DosVectors, EachPlainRequestIsAnsweredWithTheFilesReplyOrNotAtAll) {
    const std::vector<wire_vector> vectors = testsupport::read_wire_vectors();
    for (const wire_vector& v : vectors) {
        if (!v.request) continue;
        SCOPED_TRACE(v.name);
        link->send_bytes(with_nodes(v.bytes, link->node(), link->dos_node()));
        // Answers come in order: a probe sent after the request is answered after it.
        const Request probe = link->tagged_status();
        link->send(probe);
        const auto first = link->next_reply(Clock::now() + 1s);
        ASSERT_TRUE(first) << "the agent stopped answering";
        if (v.answer == "none") {
            EXPECT_EQ(first->record_word(2), probe.offset) << "answered: " << v.what;
            continue;
        }
        const wire_vector& answer = testsupport::vector_named(vectors, v.answer);
        EXPECT_EQ(testsupport::hex_of(masked(first->bytes)),
                  testsupport::hex_of(masked(with_nodes(answer.bytes, link->node(), link->dos_node()))));
        const auto probe_answer = link->next_reply(Clock::now() + 1s);
        ASSERT_TRUE(probe_answer);
        EXPECT_EQ(probe_answer->record_word(2), probe.offset);
    }
}

}  // namespace
}  // namespace dosagent
