// KAGENT.COM answering requests over IPX in UDP, end to end: a DOS emulator runs the agent,
// a second one the IPXNET server, and this program registers with the server as one more
// station.  CMake runs it through scripts/dosbox-station.sh with the DOS session
//     A20ON, dir, KWAIT LATER.GO, type LATER.TXT, KWAIT GFX.GO, GFXTEST
// and the tests run in the order written: the last two move the session on.
#include "dosagent/tests/station_fixture.hpp"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <numeric>

namespace dosagent {
namespace {

using namespace std::chrono_literals;

// The byte GFXTEST draws at A000h:offset (a checkerboard of 16x16-pixel squares).
std::uint8_t checkerboard_byte(std::size_t offset) {
    const std::size_t line = offset / 80, column = offset % 80;
    return ((line / 16) ^ (column / 2)) & 1 ? 0xFF : 0x00;
}

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class DosStation : public StationTest {};

TEST_F(DosStation, StatusRequestIsAnsweredWithTheVideoMode) {
    const auto request = link->tagged_status();
    const auto reply = link->ask(request);
    ASSERT_TRUE(reply);
    const Bytes& b = reply->bytes;
    EXPECT_EQ(b.size(), header_size + record_size);
    EXPECT_EQ(read_be(b, 2), b.size()) << "length field";
    EXPECT_EQ(b[5], 4) << "packet type";
    EXPECT_EQ(node_at(b, 10), link->node()) << "sent back to this station";
    EXPECT_EQ(read_be(b, 16), console_socket);
    EXPECT_EQ(node_at(b, 22), link->dos_node()) << "from the DOS workstation";
    EXPECT_EQ(read_be(b, 28), agent_socket);
    EXPECT_EQ(reply->record(0), status_request);
    EXPECT_EQ(reply->mode(), 0x03) << "80x25 colour text";
    EXPECT_EQ(reply->record_word(2), request.offset) << "request bytes 2-7 repeated";
}

TEST_F(DosStation, BlockReadsShowTheDirectoryListing) {
    EXPECT_TRUE(link->screen_shows("Directory of C:\\")) << link->screen_dump();
    EXPECT_TRUE(link->screen_shows("KAGENT   COM")) << link->screen_dump();

    const auto reply = link->ask(block_read_at(0xB800, 0));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes.size(), header_size + record_size + block_size);
    EXPECT_EQ(read_be(reply->bytes, 2), reply->bytes.size());
    EXPECT_EQ(reply->mode(), 0x03);
    EXPECT_LT(reply->record(8), 80) << "cursor column";
    EXPECT_LT(reply->record(9), 25) << "cursor row";
}

TEST_F(DosStation, ModeAndCursorComeFromTheBiosDataArea) {
    const auto reply = link->ask(block_read_at(0x0040, 0));
    ASSERT_TRUE(reply);
    const Bytes bios = reply->data();
    ASSERT_EQ(bios.size(), block_size);
    EXPECT_EQ(reply->mode(), bios[0x49]);
    EXPECT_EQ(reply->record(8), bios[0x50]);
    EXPECT_EQ(reply->record(9), bios[0x51]);
}

// Addresses that name the same memory in real mode, wrapping at 1 MiB (with A20 on, which
// the session turned on, the hardware itself would not wrap): the block read at
// segment:offset must hold, at `at`, the bytes [from, from + count) of the block read at
// each piece's address.
struct SameMemory {
    const char* name;
    std::uint16_t segment, offset;
    struct Piece {
        std::uint16_t segment, offset;
        std::size_t from, count, at;
    };
    std::vector<Piece> pieces;
};

TEST_F(DosStation, BlockReadsAddressMemoryAsRealModeDoes) {
    const std::vector<SameMemory> cases = {
        {"B000:8000 is B800:0000", 0xB000, 0x8000, {{0xB800, 0x0000, 0, 512, 0}}},
        {"unaligned B800:0001", 0xB800, 0x0001, {{0xB800, 0x0000, 1, 511, 0}}},
        {"FFFF:0010 wraps to 0000:0000", 0xFFFF, 0x0010, {{0x0000, 0x0000, 0, 512, 0}}},
        {"FFFF:FFF0 wraps to 0FFE:0000", 0xFFFF, 0xFFF0, {{0x0FFE, 0x0000, 0, 512, 0}}},
        {"FFFF:FFFF wraps to 0FFE:000F", 0xFFFF, 0xFFFF, {{0x0FFE, 0x000F, 0, 512, 0}}},
        {"F000:FFF0 runs past 1 MiB into 0000:0000",
         0xF000,
         0xFFF0,
         {{0xF000, 0xFE00, 0x1F0, 16, 0}, {0x0000, 0x0000, 0, 496, 16}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = link->read_block(c.segment, c.offset);
        ASSERT_TRUE(block) << "no answer";
        for (const auto& piece : c.pieces) {
            const auto same = link->read_block(piece.segment, piece.offset);
            ASSERT_TRUE(same);
            const auto part = [](const Bytes& bytes, std::size_t from, std::size_t count) {
                return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                             bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
            };
            EXPECT_EQ(part(*block, piece.at, piece.count), part(*same, piece.from, piece.count));
        }
    }
    expect_still_answering();
}

TEST_F(DosStation, BurstOfFiftyRequestsIsAnswered) {
    constexpr int burst = 50;
    for (int i = 0; i < burst; ++i) link->send(block_read_at(0xB800, static_cast<std::uint16_t>(i * 16)));
    std::vector<bool> answered(burst, false);
    const auto deadline = Clock::now() + 5s;
    int count = 0;
    while (count < burst) {
        const auto reply = link->next_reply(deadline);
        if (!reply) break;
        const std::size_t index = reply->record_word(2) / 16;
        if (reply->record(0) == block_read && index < answered.size() && !answered[index]) {
            answered[index] = true;
            ++count;
        }
    }
    EXPECT_EQ(count, burst) << "answers to a burst of " << burst;
    expect_still_answering();
}

TEST_F(DosStation, MalformedRequestsGetNoAnswer) {
    struct Case {
        const char* name;
        Request request;
    };
    const auto with = [](auto change) {
        Request request = block_read_at(0xB800, 0);
        change(request);
        return request;
    };
    const std::vector<Case> cases = {
        {"byte 1 not \"A\"", with([](Request& r) { r.tag = 'B'; })},
        {"unknown command", with([](Request& r) { r.command = '7'; })},
        {"reboot request (ignored)", with([](Request& r) {
             r.command = '0';
             r.quantity = 0;
         })},
        {"bytes 8-9 not zero", with([](Request& r) { r.last_word = 0x0100; })},
        {"record cut short", with([](Request& r) { r.size = 35; })},
        {"cut short, length field says 40", with([](Request& r) {
             r.size = 39;
             r.length_field = 40;
         })},
        {"header alone", with([](Request& r) { r.size = header_size; })},
        {"one byte too long", with([](Request& r) { r.size = 41; })},
        {"one byte too long, length field says 40", with([](Request& r) {
             r.size = 41;
             r.length_field = 40;
         })},
        {"length field says 41", with([](Request& r) { r.length_field = 41; })},
        {"length field says 30", with([](Request& r) { r.length_field = 30; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link->send(c.request);
        // Answers come in order: had the bad one been answered, that answer would come first.
        const auto probe = link->tagged_status();
        link->send(probe);
        const auto reply = link->next_reply(Clock::now() + 1s);
        ASSERT_TRUE(reply) << "the agent stopped answering";
        EXPECT_EQ(reply->record(0), status_request) << "answered the malformed request";
        EXPECT_EQ(reply->record_word(2), probe.offset);
    }
    expect_still_answering();
}

TEST_F(DosStation, RequestsFromBroadcastSendersAreIgnored) {
    // An answer to these would go to every station, this one included.
    const std::vector<Node> senders = {broadcast_node, {0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34}};
    for (const auto& sender : senders) {
        SCOPED_TRACE(node_text(sender));
        Request request = link->tagged_status();
        request.source = sender;
        link->send(request);
        const auto probe = link->tagged_status();
        link->send(probe);
        const auto reply = link->next_reply(Clock::now() + 1s);
        ASSERT_TRUE(reply) << "the agent stopped answering";
        EXPECT_EQ(reply->record_word(2), probe.offset) << "answered a broadcast sender";
    }
}

TEST_F(DosStation, BroadcastStatusRequestFindsTheWorkstation) {
    Request request = link->tagged_status();
    request.destination = broadcast_node;
    link->send(request);
    std::vector<Reply> replies;
    const auto deadline = Clock::now() + 1s;  // collects everything that answers
    while (auto reply = link->next_reply(deadline)) replies.push_back(std::move(*reply));
    ASSERT_EQ(replies.size(), 1u) << "one agent on the network";
    EXPECT_EQ(node_at(replies[0].bytes, 22), link->dos_node());
    EXPECT_EQ(replies[0].mode(), 0x03);
    EXPECT_EQ(replies[0].record_word(2), request.offset);
}

TEST_F(DosStation, AnswersEveryStationOnThisMachineByDefault) {
    EXPECT_NE(file_text(station->dir / "NODE.TXT").find("Answering only stations whose node begins with 7F."),
              std::string::npos);
    auto other = link_from("127.0.0.2");
    ASSERT_TRUE(other) << "no second registration";
    EXPECT_EQ(other->node()[3], 2) << "the server sees 127.0.0.2";
    const auto reply = other->ask(other->tagged_status());
    ASSERT_TRUE(reply) << "127.0.0.2 is on this machine: answered by default";
    EXPECT_EQ(node_at(reply->bytes, 10), other->node());
}

// Round trips through the IPXNET server, printed for the record; nothing is asserted on
// time (the console allows 5 ticks, about 275 ms, for a block read).
TEST_F(DosStation, ReplyTimesThroughTheServer) {
    std::vector<double> times;
    for (int i = 0; i < 100; ++i) {
        const auto start = Clock::now();
        ASSERT_TRUE(link->read_block(0xB800, static_cast<std::uint16_t>((i % 8) * block_size)));
        times.push_back(milliseconds_since(start));
    }
    std::sort(times.begin(), times.end());
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    std::printf("block read round trip, 100 in a row: mean %.2f ms, median %.2f ms, max %.2f ms\n", mean,
                times[times.size() / 2], times.back());
    const auto start = Clock::now();
    ASSERT_TRUE(link->screen_lines());
    std::printf("80x25 text screen (8 block reads): %.1f ms\n", milliseconds_since(start));
}

TEST_F(DosStation, SessionGoesOnAfterAllThat) {
    const std::string marker = "still-working-" + std::to_string(::getpid());
    put_file(station->dir, "LATER.TXT", marker + "\r\n");
    put_file(station->dir, "LATER.GO");
    EXPECT_TRUE(eventually([&] { return link->screen_shows(marker); }, 20s))
        << "the DOS session did not go on to type LATER.TXT\n"
        << link->screen_dump();
}

TEST_F(DosStation, GraphicsScreenIsReadBlockByBlock) {
    put_file(station->dir, "GFX.GO");
    const auto in_mode_12h = [] {
        const auto reply = link->ask(link->tagged_status());
        return reply && reply->mode() == 0x12;
    };
    ASSERT_TRUE(eventually(in_mode_12h, 20s)) << "GFXTEST did not switch to mode 12h";
    Bytes screen;
    double pass_ms = 0;
    const auto checkerboard_shown = [&] {
        screen.clear();
        const auto start = Clock::now();
        for (std::uint16_t offset = 0; offset < 38400; offset += block_size) {
            const auto block = link->read_block(0xA000, offset);
            if (!block) return false;
            screen.insert(screen.end(), block->begin(), block->end());
        }
        pass_ms = milliseconds_since(start);
        for (std::size_t i = 0; i < 38400; ++i)
            if (screen[i] != checkerboard_byte(i)) return false;
        return true;
    };
    EXPECT_TRUE(eventually(checkerboard_shown, 20s)) << "the 75 blocks of A000h do not show the checkerboard";
    EXPECT_EQ(screen.size(), 75 * block_size);
    std::printf("640x480 screen (75 block reads): %.1f ms\n", pass_ms);
}

}  // namespace
}  // namespace dosagent
