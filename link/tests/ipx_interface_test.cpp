// The console's IPX records and the eight driver operations: layouts in emulated memory, the
// registers of each far call, what get local target stores, the marker's wrap, and a request and
// its reply through the resident driver on the test network.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "ipx/driver.hpp"
#include "ipx/test_network.hpp"
#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "pc/clock.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"

namespace {

using namespace std::chrono_literals;
using namespace nodelink;

const ipx::node_address console_node = ipx::loopback_node(34794);
const ipx::node_address agent_node = ipx::loopback_node(34793);
const pc::far_ptr fake_entry{0x0020, 0x0D00};

class IpxInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipx::unload_resident();
        host = &pc::reset_headless();
        nodelink::reset();
    }
    void TearDown() override { ipx::unload_resident(); }

    // A driver that records each call and answers with `answer`.
    void fake_driver(std::function<void(pc::registers&)> answer = {}) {
        pc::hook_interrupt(0x2F, [](pc::registers& r) {
            if (r.ax != 0x7A00) return false;
            r.set_al(0xFF);
            r.es = fake_entry.segment;
            r.di = fake_entry.offset;
            return true;
        });
        pc::install_far_routine(fake_entry, [this, answer](pc::registers& r) {
            calls.push_back(r);
            if (answer) answer(r);
        });
        ASSERT_EQ(ipxdetect(), 0);
    }
    // The real driver on a test network, with the console's network number.
    void real_driver(ipx::network_number network = {}) {
        ipx::load_resident(std::make_unique<ipx::driver>(net.endpoint(console_node), network));
        ASSERT_EQ(ipxdetect(), 0);
    }
    void set_destination(ipx::network_number network, const ipx::node_address& node) {
        std::copy(network.begin(), network.end(), request_buffer.begin());
        std::copy(node.begin(), node.end(), request_buffer.begin() + 4);
        request_buffer[10] = 0x87;
        request_buffer[11] = 0xE9;
    }

    pc::headless_host* host = nullptr;
    ipx::test_network net;
    std::vector<pc::registers> calls;
};

TEST_F(IpxInterfaceTest, RecordsLieInTheDataSegmentAndStartZero) {
    const struct {
        const void* record;
        std::uint16_t offset;
        std::size_t size;
    } records[] = {
        {&ipx_ecb_listen, record_offset::ipx_ecb_listen, 54},     {&ipx_ecb_send, record_offset::ipx_ecb_send, 48},
        {&ipxheader_listen, record_offset::ipxheader_listen, 30}, {&ipxheader_send, record_offset::ipxheader_send, 30},
        {&ipxcommand_listen, record_offset::ipxcommand_listen, 10},
        {&ipxcommand_send, record_offset::ipxcommand_send, 10},   {&incoming_data, record_offset::incoming_data, 520},
        {&request_buffer, record_offset::request_buffer, 22},     {&request_buffer2, record_offset::request_buffer2, 22},
    };
    for (const auto& r : records) {
        EXPECT_EQ(far_address(r.record), (pc::far_ptr{r.offset, pc::program_data_segment}));
        const auto* bytes = static_cast<const std::uint8_t*>(r.record);
        EXPECT_TRUE(std::all_of(bytes, bytes + r.size, [](auto b) { return b == 0; }));
    }
    // No two overlap.
    for (const auto& a : records)
        for (const auto& b : records)
            if (&a != &b) {
                EXPECT_TRUE(a.offset + a.size <= b.offset || b.offset + b.size <= a.offset);
            }

    ipx_ecb_listen.inuseflag = 1;
    incoming_data[519] = 9;
    request_buffer2[21] = 7;
    reset();
    EXPECT_EQ(ipx_ecb_listen.inuseflag, 0);
    EXPECT_EQ(incoming_data[519], 0);
    EXPECT_EQ(request_buffer2[21], 0);
}

TEST_F(IpxInterfaceTest, WithoutADriverDetectionFailsAndKeepsNoEntry) {
    EXPECT_EQ(ipxdetect(), -1);
    EXPECT_EQ(ipxspxcallptr, pc::far_ptr{});
}

TEST_F(IpxInterfaceTest, DetectionKeepsTheResidentDriversEntry) {
    real_driver();
    EXPECT_EQ(ipxspxcallptr, ipx::entry_point);
}

TEST_F(IpxInterfaceTest, EachOperationIsOneFarCallWithTheInterfacesRegisters) {
    fake_driver();
    const std::uint16_t ds = pc::program_data_segment;
    const struct {
        const char* name;
        std::function<void()> run;
        pc::registers expected;  // bx, and the argument registers that matter
        bool check_ax, check_dx, check_es_si, check_di;
    } cases[] = {
        {"open", [] { openspecifiedsocket(console_socket); }, {.ax = 0x00FF, .bx = 0, .dx = 0xEA87}, true, true, false, false},
        {"close", [] { closespecifiedsocket(console_socket); }, {.bx = 1, .dx = 0xEA87}, false, true, false, false},
        {"local target", [] { ipxgetlocaltarget(request_buffer); },
         {.bx = 2, .si = record_offset::request_buffer, .di = record_offset::request_buffer + 12, .es = ds}, false, false, true, true},
        {"send", [] { ipxsendpacket(ipx_ecb_send); }, {.bx = 3, .si = record_offset::ipx_ecb_send, .es = ds}, false, false, true, false},
        {"listen", [] { ipxlistenforpacket(ipx_ecb_listen); }, {.bx = 4, .si = record_offset::ipx_ecb_listen, .es = ds}, false, false, true, false},
        {"cancel", [] { ipxcancelevent(ipx_ecb_listen); }, {.bx = 6, .si = record_offset::ipx_ecb_listen, .es = ds}, false, false, true, false},
        {"marker", [] { ipxgetintervalmarker(); }, {.bx = 8}, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        c.run();
        ASSERT_EQ(calls.size(), 1u);
        const pc::registers& r = calls[0];
        EXPECT_EQ(r.bx, c.expected.bx);
        if (c.check_ax) {
            EXPECT_EQ(r.ax, c.expected.ax);
        }
        if (c.check_dx) {
            EXPECT_EQ(r.dx, c.expected.dx);
        }
        if (c.check_es_si) {
            EXPECT_EQ(r.es, c.expected.es);
            EXPECT_EQ(r.si, c.expected.si);
        }
        if (c.check_di) {
            EXPECT_EQ(r.di, c.expected.di);
        }
    }
}

TEST_F(IpxInterfaceTest, OperationsReturnWhatTheDriverLeavesInTheRegisters) {
    fake_driver([](pc::registers& r) {
        r.ax = 0xABFE;
        if (r.bx == 8) r.ax = 0x1234;
    });
    EXPECT_EQ(openspecifiedsocket(console_socket), 0xFE);
    EXPECT_EQ(ipxlistenforpacket(ipx_ecb_listen), 0xFE);
    EXPECT_EQ(ipxcancelevent(ipx_ecb_listen), 0xFE);
    EXPECT_EQ(ipxgetintervalmarker(), 0x1234);
}

TEST_F(IpxInterfaceTest, LocalTargetStoresTheDriversAnswerInBytes18To21) {
    std::uint16_t ax = 0, cx = 0;
    fake_driver([&](pc::registers& r) {
        r.ax = ax;
        r.cx = cx;
    });
    ax = 0x0000, cx = 258;
    ipxgetlocaltarget(request_buffer);
    EXPECT_EQ(std::vector(request_buffer.begin() + 18, request_buffer.end()),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x02, 0x01}));
    ax = 0x12FA, cx = 0x0304;
    ipxgetlocaltarget(request_buffer);
    EXPECT_EQ(std::vector(request_buffer.begin() + 18, request_buffer.end()),
              (std::vector<std::uint8_t>{0x12, 0xFA, 0x04, 0x03}));
}

TEST_F(IpxInterfaceTest, LocalTargetThroughTheDriver) {
    const ipx::network_number ours{0x00, 0x00, 0x0C, 0x1A};
    real_driver(ours);
    const struct {
        ipx::network_number network;
        std::uint8_t byte19;
    } cases[] = {{{0, 0, 0, 0}, 0x00}, {ours, 0x00}, {{0x00, 0x00, 0x0C, 0x1B}, 0xFA}};
    for (const auto& c : cases) {
        reset_records();
        set_destination(c.network, agent_node);
        ipxgetlocaltarget(request_buffer);
        EXPECT_EQ(request_buffer[19], c.byte19);
        if (c.byte19 == 0) {
            EXPECT_TRUE(std::equal(agent_node.begin(), agent_node.end(), request_buffer.begin() + 12));
            EXPECT_EQ(request_buffer[20], 1);
            EXPECT_EQ(request_buffer[21], 0);
        }
        EXPECT_EQ(request_buffer[10], 0x87) << "the address part is left alone";
    }
}

TEST_F(IpxInterfaceTest, ElapsedTicksSurviveTheMarkersWrap) {
    real_driver();
    host->advance(pc::tick_time(65529));
    const std::uint16_t start = ipxgetintervalmarker();
    EXPECT_EQ(start, 65529);
    host->advance(pc::tick_time(65539) - host->now());
    const std::uint16_t later = ipxgetintervalmarker();
    EXPECT_EQ(later, 3);
    EXPECT_EQ(static_cast<std::uint16_t>(later - start), 10);
}

// Fills the send records for one request, as the request protocol does.
void prepare_request(std::uint8_t code) {
    ipxcommand_send.command = {code, 'A', 0, 0, 0, 0, 0, 0, 0, 0};
    ipx_ecb_send.socketnumber = console_socket;
    std::copy_n(request_buffer2.begin() + 12, 6, ipx_ecb_send.immediateaddress.begin());
    std::copy_n(request_buffer2.begin(), 12, ipxheader_send.destinationaddress.begin());
    ipxheader_send.destinationaddress[10] = 0x87;
    ipxheader_send.destinationaddress[11] = 0xE9;
    ipxheader_send.packettype = 4;
    ipx_ecb_send.fragmentcount = 2;
    ipx_ecb_send.ipxheader_send = far_address(&ipxheader_send);
    ipx_ecb_send.length0 = 30;
    ipx_ecb_send.ipxcommand_send = far_address(&ipxcommand_send);
    ipx_ecb_send.length1 = 10;
}

void post_listen() {
    ipx_ecb_listen.eventserviceroutine = {};
    ipx_ecb_listen.socketnumber = console_socket;
    ipx_ecb_listen.fragmentcount = 3;
    ipx_ecb_listen.ipxheader_listen = far_address(&ipxheader_listen);
    ipx_ecb_listen.length0 = 30;
    ipx_ecb_listen.ipxcommand_listen = far_address(&ipxcommand_listen);
    ipx_ecb_listen.length1 = 10;
    ipx_ecb_listen.dataarea_listen = far_address(&incoming_data);
    ipx_ecb_listen.length2 = 512;
    ipxlistenforpacket(ipx_ecb_listen);
}

TEST_F(IpxInterfaceTest, RequestGoesOnTheWireAsTheAgentExpectsIt) {
    const ipx::network_number ours{0x00, 0x00, 0x0C, 0x1A};
    real_driver(ours);
    std::optional<std::vector<std::uint8_t>> seen;
    net.add_peer(agent_node, [&](const ipx::test_network::datagram& d, ipx::test_network&) { seen = d.bytes; });
    closespecifiedsocket(console_socket);
    EXPECT_EQ(openspecifiedsocket(console_socket), 0x00);
    EXPECT_EQ(openspecifiedsocket(console_socket), 0xFF) << "already open";

    set_destination(ours, agent_node);
    request_buffer[10] = 0x12;  // whatever the record holds, the request goes to the agent socket
    ipxgetlocaltarget(request_buffer);
    request_buffer2 = request_buffer;
    prepare_request('3');
    ipxsendpacket(ipx_ecb_send);
    host->advance(5ms);
    ASSERT_TRUE(seen);
    const std::vector<std::uint8_t> expected{
        0xFF, 0xFF, 0x00, 0x28, 0x00, 0x04,                                      // checksum, length 40, hops, type 4
        0x00, 0x00, 0x0C, 0x1A, 0x7F, 0x00, 0x00, 0x01, 0x87, 0xE9, 0x87, 0xE9,  // to the agent
        0x00, 0x00, 0x0C, 0x1A, 0x7F, 0x00, 0x00, 0x01, 0x87, 0xEA, 0x87, 0xEA,  // from the console socket
        0x33, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(*seen, expected);
    EXPECT_EQ(inuseflag(ipx_ecb_send), 0);
}

TEST_F(IpxInterfaceTest, ReplyIsReadAfterTheFlagClearsWhilePolling) {
    real_driver();
    net.add_peer(agent_node, [](const ipx::test_network::datagram& d, ipx::test_network& n) {
        std::vector<std::uint8_t> reply(30 + 10 + 512, 0);
        for (std::size_t i = 40; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i);
        reply[0] = reply[1] = 0xFF;
        reply[2] = 552 >> 8;
        reply[3] = 552 & 0xFF;
        std::copy_n(d.bytes.begin() + 18, 12, reply.begin() + 6);  // back to the sender
        reply[31] = 0x03;                                          // video mode
        reply[38] = 5, reply[39] = 7;                              // cursor
        n.send(agent_node, console_node, reply);
    });
    closespecifiedsocket(console_socket);
    openspecifiedsocket(console_socket);
    set_destination({}, agent_node);
    ipxgetlocaltarget(request_buffer);
    request_buffer2 = request_buffer;

    post_listen();
    EXPECT_EQ(inuseflag(ipx_ecb_listen), 0xFE);
    prepare_request('1');
    const std::uint16_t start = ipxgetintervalmarker();
    ipxsendpacket(ipx_ecb_send);
    int polls = 0;
    while (inuseflag(ipx_ecb_listen) != 0 && static_cast<std::uint16_t>(ipxgetintervalmarker() - start) < 18) ++polls;
    ASSERT_EQ(inuseflag(ipx_ecb_listen), 0);
    EXPECT_GT(polls, 0) << "completion came while the program polled";
    EXPECT_EQ(ipx_ecb_listen.completioncode, 0);
    EXPECT_EQ(ipxcommand_listen.command[1], 0x03);
    EXPECT_EQ(ipxcommand_listen.command[8], 5);
    EXPECT_EQ(ipxcommand_listen.command[9], 7);
    EXPECT_EQ(incoming_data[0], 40);
    EXPECT_EQ(incoming_data[511], static_cast<std::uint8_t>(551));
    EXPECT_EQ(incoming_data[512], 0) << "bytes past the fragment stay";
}

TEST_F(IpxInterfaceTest, WaitThatRunsOutCancelsTheListen) {
    real_driver();
    closespecifiedsocket(console_socket);
    openspecifiedsocket(console_socket);
    post_listen();
    const std::uint16_t start = ipxgetintervalmarker();
    while (inuseflag(ipx_ecb_listen) != 0 && static_cast<std::uint16_t>(ipxgetintervalmarker() - start) < 18) {
    }
    EXPECT_EQ(static_cast<std::uint16_t>(ipxgetintervalmarker() - start), 18);
    EXPECT_EQ(ipxcancelevent(ipx_ecb_listen), 0);
    EXPECT_EQ(inuseflag(ipx_ecb_listen), 0);
    EXPECT_EQ(ipx_ecb_listen.completioncode, 0xFC);
}

}  // namespace
