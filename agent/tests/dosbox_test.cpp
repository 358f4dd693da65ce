// The agent and the station list on the IPXNET server of a real DOS emulator (dosbox), run
// headless in this test's own network namespace so that nothing leaves the machine.
#include <gtest/gtest.h>

#include "tests/support/dosbox_config.hpp"
#include "tests/support/private_network.hpp"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <signal.h>
#include <sys/socket.h>
#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agent/tests/harness.hpp"
#include "tests/support/eventually.hpp"

namespace agent_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t server_port = 19950;

bool port_taken(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
}

class DosboxServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v dosbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "dosbox is not installed";
        std::string why;
        if (!test_support::enter_private_network({}, why)) GTEST_SKIP() << why;
        dir_ = fs::temp_directory_path() / ("kestro-agent-dosbox-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        test_support::write_dosbox_config(dir_);
        server_ = ::fork();
        if (server_ == 0) {
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::freopen((dir_ / "server.log").c_str(), "w", stdout);
            std::freopen((dir_ / "server.log").c_str(), "a", stderr);
            const std::string conf = (dir_ / "dosbox.conf").string();
            const std::string command = "ipxnet startserver " + std::to_string(server_port);
            ::execlp("dosbox", "dosbox", "-conf", conf.c_str(), "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(testsupport::eventually([&] { return port_taken(server_port); }, 30s, 20ms))
            << "the emulator's server did not start";
    }
    void TearDown() override {
        if (server_ > 0) {
            ::kill(server_, SIGKILL);
            ::waitpid(server_, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(server_port); }

    fs::path dir_;
    pid_t server_ = -1;
};

TEST_F(DosboxServer, AConsoleReadsTheAgentThroughTheEmulatorsServer) {
    agent_process agent({"--demo", "--server", server()});
    ASSERT_TRUE(agent.started()) << agent.errors();
    EXPECT_EQ(agent.address()[0], 0x7F) << "the server gives the address it saw";

    console_client console;
    const auto me = register_with(console, server_port);
    ASSERT_TRUE(me);
    send_to_server(console, server_port, request_packet(agent.address(), *me, '1', 0xB800, 0, 512));
    const auto reply = console.receive(2000ms);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 552u);
    EXPECT_EQ(reply_mode(*reply), 0x03);
    const bytes cells(reply->begin() + 40, reply->end());
    EXPECT_NE(text_of_row(cells, 0).find("Kestro demo workstation"), std::string::npos);
}

TEST_F(DosboxServer, TheStationListFindsEveryAgentByBroadcast) {
    agent_process colour({"--demo", "--server", server()});
    agent_process picture({"--demo", "--mode", "12", "--server", server()});
    ASSERT_TRUE(colour.started() && picture.started()) << colour.errors() << picture.errors();
    agent_process scanner({"--scan", "--server", server(), "--menu", (dir_ / "found.men").string()}, false);
    ASSERT_EQ(scanner.finish(0, 10000ms), 0) << scanner.errors();
    const std::string list = scanner.output();
    EXPECT_NE(list.find(colour.address_line() + "  03h"), std::string::npos) << list;
    EXPECT_NE(list.find(picture.address_line() + "  12h"), std::string::npos) << list;
    // The emulator itself is a station of the server too, but runs no agent: two lines only.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
    EXPECT_TRUE(fs::exists(dir_ / "found.men"));
    EXPECT_TRUE(fs::exists(dir_ / "found.DEF"));
}

}  // namespace
}  // namespace agent_test
