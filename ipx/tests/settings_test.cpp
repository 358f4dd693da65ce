// The driver's settings from the environment, and when loading from them fails detection.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "ipx/driver.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"

namespace {

constexpr const char* all_settings[] = {"IPX_DRIVER", "IPX_PORT", "IPX_ADDRESS", "IPX_NETWORK", "IPX_SERVER"};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : all_settings) unsetenv(name);
        ipx::unload_resident();
        pc::reset_headless();
    }
    void TearDown() override {
        for (const char* name : all_settings) unsetenv(name);
        ipx::unload_resident();
    }
    static bool detected() {
        pc::registers r;
        r.ax = 0x7A00;
        pc::interrupt(0x2F, r);
        return r.al() == 0xFF;
    }
};

TEST_F(SettingsTest, DefaultsWhenNothingIsSet) {
    std::string error;
    const auto s = ipx::settings_from_environment(error);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->driver, ipx::settings::kind::udp);
    EXPECT_EQ(s->port, 0);
    EXPECT_EQ(s->address, "0.0.0.0");
    EXPECT_EQ(s->network, ipx::network_number{});
    EXPECT_FALSE(s->server_host);
}

TEST_F(SettingsTest, WellFormedValuesAreTaken) {
    setenv("IPX_DRIVER", "udp", 1);
    setenv("IPX_PORT", "34793", 1);
    setenv("IPX_ADDRESS", "127.0.0.1", 1);
    setenv("IPX_NETWORK", "00000c1A", 1);
    setenv("IPX_SERVER", "localhost:213", 1);
    std::string error;
    const auto s = ipx::settings_from_environment(error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->port, 34793);
    EXPECT_EQ(s->address, "127.0.0.1");
    EXPECT_EQ(s->network, (ipx::network_number{0x00, 0x00, 0x0C, 0x1A}));
    EXPECT_EQ(s->server_host, "localhost");
    EXPECT_EQ(s->server_port, 213);
}

TEST_F(SettingsTest, MalformedValuesAreNamedAndFailDetection) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"IPX_DRIVER", "ipx"},     {"IPX_PORT", "65536"},        {"IPX_PORT", "12ab"},
        {"IPX_PORT", "-1"},        {"IPX_ADDRESS", "localhost"}, {"IPX_ADDRESS", "10.0.0.256"},
        {"IPX_NETWORK", "C1A"},    {"IPX_NETWORK", "00000C1G"},  {"IPX_NETWORK", "000000C1A"},
        {"IPX_SERVER", "host"},    {"IPX_SERVER", ":213"},       {"IPX_SERVER", "host:0"},
        {"IPX_SERVER", "host:x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        setenv(c.name, c.value, 1);
        std::string error;
        EXPECT_FALSE(ipx::settings_from_environment(error));
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);

        testing::internal::CaptureStderr();
        EXPECT_FALSE(ipx::load_resident_from_environment());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.name), std::string::npos) << said;
        EXPECT_FALSE(detected());
        unsetenv(c.name);
    }
}

TEST_F(SettingsTest, NoneMeansNoDriverAndNoComplaint) {
    setenv("IPX_DRIVER", "none", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ipx::load_resident_from_environment());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(detected());
}

TEST_F(SettingsTest, LoadedDriverAnswersTheInstallationCheck) {
    setenv("IPX_ADDRESS", "127.0.0.1", 1);
    ASSERT_TRUE(ipx::load_resident_from_environment());
    pc::registers r;
    r.ax = 0x7A00;
    pc::interrupt(0x2F, r);
    EXPECT_EQ(r.al(), 0xFF);
    EXPECT_EQ((pc::far_ptr{r.di, r.es}), ipx::entry_point);
    ipx::unload_resident();
    EXPECT_FALSE(detected());
}

TEST_F(SettingsTest, PortThatCannotBeBoundFailsDetection) {
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
    setenv("IPX_ADDRESS", "127.0.0.1", 1);
    setenv("IPX_PORT", std::to_string(ntohs(a.sin_port)).c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ipx::load_resident_from_environment());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot bind"), std::string::npos);
    EXPECT_FALSE(detected());
    ::close(taken);
}

}  // namespace
