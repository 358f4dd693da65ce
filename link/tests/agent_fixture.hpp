// A console station on the in-process test network, with a scripted remote agent: the console's
// records and driver as the real program has them, on the virtual clock of the headless PC.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "ipx/driver.hpp"
#include "ipx/test_network.hpp"
#include "link/ipx_interface.hpp"
#include "link/ipx_records.hpp"
#include "link/remote_viewer.hpp"
#include "link/request.hpp"
#include "pc/clock.hpp"
#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace link_test {

inline const ipx::node_address console_node = ipx::loopback_node(0x9000);
inline const ipx::node_address agent_node = ipx::loopback_node(0x87E9);
inline const ipx::node_address other_node = ipx::loopback_node(0x4444);

// What a request asked for, as the agent reads it.
struct request_seen {
    std::uint8_t command;
    std::uint16_t offset, segment, qty;
    std::uint32_t tick;  // PC tick at which the agent got it
};

class AgentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        host = &pc::reset_headless();
        ipx::unload_resident();
        nodelink::reset();
        nodelink::reset_request_state();
        requests.clear();
        mode = 3;
        mode_of_request = nullptr;
        cursor_column = cursor_row = 0;
        answer_after_ticks = 0;
        answer_late = {};
        silent = false;
        fail_from_request = 0;
        pass_marker = 0;
        nodelink::cursor_request = 0;
        net = std::make_unique<ipx::test_network>();
        net->delay = std::chrono::microseconds(200);
        ipx::load_resident(std::make_unique<ipx::driver>(net->endpoint(console_node), ipx::network_number{}));
        ASSERT_EQ(nodelink::ipxdetect(), 0);
        nodelink::openspecifiedsocket(nodelink::console_socket);
        net->add_peer(agent_node, [this](const ipx::test_network::datagram& d, ipx::test_network& n) { answer(d, n); });
        aim_at(agent_node);
        pc::memory()[0];  // keep memory live
    }
    void TearDown() override {
        ipx::unload_resident();
        net.reset();
    }

    // The workstation the next requests go to, with the route the lookup would give.
    void aim_at(const ipx::node_address& node) {
        auto& rb = nodelink::request_buffer2;
        rb.fill(0);
        std::copy(node.begin(), node.end(), rb.begin() + 4);
        std::copy(node.begin(), node.end(), rb.begin() + 12);
        rb[10] = 0x87;
        rb[11] = 0xE9;
    }

    // The agent's side: records the request, then answers after `answer_after_ticks` (or not
    // at all when `silent`), with its mode, cursor and 512 bytes of its screen.
    void answer(const ipx::test_network::datagram& d, ipx::test_network& n) {
        if (d.bytes.size() < 40) return;
        const auto& b = d.bytes;
        request_seen r{b[30], static_cast<std::uint16_t>(b[32] | b[33] << 8), static_cast<std::uint16_t>(b[34] | b[35] << 8),
                       static_cast<std::uint16_t>(b[36] | b[37] << 8), pc::ticks()};
        requests.push_back(r);
        if (silent || (fail_from_request > 0 && static_cast<int>(requests.size()) >= fail_from_request)) return;
        std::vector<std::uint8_t> reply(30 + 10 + (r.command == '1' ? 512 : 0), 0);
        reply[0] = reply[1] = 0xFF;
        reply[2] = static_cast<std::uint8_t>(reply.size() >> 8);
        reply[3] = static_cast<std::uint8_t>(reply.size());
        reply[5] = 4;
        std::copy(console_node.begin(), console_node.end(), reply.begin() + 10);
        reply[16] = 0x87;
        reply[17] = 0xEA;
        std::copy(agent_node.begin(), agent_node.end(), reply.begin() + 22);
        reply[28] = 0x87;
        reply[29] = 0xE9;
        reply[30] = r.command;
        reply[31] = mode_of_request ? mode_of_request(static_cast<int>(requests.size())) : mode;
        reply[38] = cursor_column;
        reply[39] = cursor_row;
        if (r.command == '1') {
            for (int i = 0; i < 512; ++i) reply[40 + i] = screen_byte(r.segment, static_cast<std::uint16_t>(r.offset + i));
        }
        const auto from = agent_node;
        const auto to = d.from;
        if (answer_after_ticks == 0) {
            n.send(from, to, reply);
        } else {
            // Arriving exactly as tick `answer_after_ticks` begins (or a little after, when late).
            const auto when = pc::tick_time(r.tick + answer_after_ticks) + answer_late - net->delay;
            pc::call_at(when, [this, from, to, reply] { net->send(from, to, reply); });
        }
    }

    // What the remote's memory holds: a pattern that names segment, offset and pass.
    std::uint8_t screen_byte(std::uint16_t segment, std::uint16_t offset) const {
        return static_cast<std::uint8_t>((offset * 7 + (segment >> 8) + pass_marker) & 0xFF);
    }

    pc::headless_host* host = nullptr;
    std::unique_ptr<ipx::test_network> net;
    std::vector<request_seen> requests;
    std::uint8_t mode = 3;
    std::function<std::uint8_t(int)> mode_of_request;
    std::uint8_t cursor_column = 0, cursor_row = 0;
    std::uint32_t answer_after_ticks = 0;
    std::chrono::nanoseconds answer_late{};
    bool silent = false;
    int fail_from_request = 0;  // 1-based request from which the agent stops answering
    int pass_marker = 0;
};

}  // namespace link_test
