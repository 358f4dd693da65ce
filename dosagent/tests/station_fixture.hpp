// The GoogleTest fixture for tests against the harness's DOS workstation: one IPXNET
// registration per process, shared by every test; skips when the harness could start no
// workstation.
#pragma once

#include "dosagent/tests/agent_link.hpp"
#include "dosagent/tests/dos_session.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace dosagent {

class StationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (link || !station_skip_reason().empty()) return;
        station = station_from_environment();
        if (!station) return;
        if (auto client = IpxnetClient::connect(station->server, std::chrono::seconds(2)))
            link.emplace(std::move(*client), station->node);
    }

    void SetUp() override {
        if (const auto reason = station_skip_reason(); !reason.empty())
            GTEST_SKIP() << "no DOS workstation: " << reason;
        ASSERT_TRUE(station) << "run through scripts/dosbox-station.sh, which starts the DOS workstation";
        ASSERT_TRUE(link) << "the IPXNET server at " << station->server << " did not answer";
    }

    // One more station on the harness's network, sending from another loopback address.
    static std::optional<AgentLink> link_from(std::string_view local_address) {
        auto client = IpxnetClient::connect(station->server, std::chrono::seconds(2), local_address);
        if (!client) return std::nullopt;
        return AgentLink(std::move(*client), station->node);
    }

    static void expect_still_answering() {
        const auto reply = link->ask(link->tagged_status());
        ASSERT_TRUE(reply) << "the agent no longer answers a status request";
    }

    static inline std::optional<Station> station;
    static inline std::optional<AgentLink> link;
};

}  // namespace dosagent
