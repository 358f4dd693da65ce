// kestro-agent --scan against real agents: a port range on loopback, and a broadcast through an
// IPXNET server; the list it prints and the menu it writes.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/tests/harness.hpp"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string node_on_loopback(std::uint16_t port) {
    return hex({127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)});
}

TEST(scan, lists_the_agents_on_a_port_range_and_writes_a_menu) {
    const std::uint16_t base = free_ports(4);
    ASSERT_NE(base, 0);
    agent_process colour({"--demo", "--port", std::to_string(base)});
    agent_process mono({"--demo", "--mode", "7", "--port", std::to_string(base + 2)});
    ASSERT_TRUE(colour.started() && mono.started()) << colour.errors() << mono.errors();

    const fs::path dir = fs::temp_directory_path() / ("kestro_scan_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path menu = dir / "stations.men";
    agent_process scanner({"--scan", "--ports", std::to_string(base) + "-" + std::to_string(base + 3), "--menu",
                           menu.string()},
                          false);
    ASSERT_EQ(scanner.finish(0, 5000ms), 0) << scanner.errors();

    const std::string list = scanner.output();
    EXPECT_NE(list.find("[00000000] [" + node_on_loopback(base) + "]  03h 80x25 Text - 16 Color"), std::string::npos)
        << list;
    EXPECT_NE(list.find("[00000000] [" + node_on_loopback(base + 2) + "]  07h 80x25 Text - Monochrome"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find(" ms\n"), std::string::npos);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;

    const std::string b = std::to_string(base), b2 = std::to_string(base + 2);
    EXPECT_EQ(read_text(menu), "127.0.0.1:" + b + "{[00000000] [" + node_on_loopback(base) + "]}\n" +
                                   "127.0.0.1:" + b2 + "{[00000000] [" + node_on_loopback(base + 2) + "]}\n");
    const std::string layout = read_text(dir / "stations.DEF");
    EXPECT_EQ(layout.rfind("order=0\nx1=", 0), 0u) << layout;
    EXPECT_NE(layout.find("\nitems=2\ntitle=Stations found\n"), std::string::npos) << layout;
    fs::remove_all(dir);
}

TEST(scan, nobody_answering_is_said_and_is_an_error) {
    const std::uint16_t base = free_ports(3);
    agent_process scanner({"--scan", "--ports", std::to_string(base) + "-" + std::to_string(base + 2)}, false);
    EXPECT_EQ(scanner.finish(0, 5000ms), 1);
    EXPECT_NE(scanner.errors().find("no station answered"), std::string::npos) << scanner.errors();
    EXPECT_TRUE(scanner.output().empty());
}

TEST(scan, through_an_ipxnet_server_a_broadcast_finds_every_station) {
    ipxnet_relay relay;
    agent_process first({"--demo", "--server", relay.address()});
    agent_process second({"--demo", "--mode", "12", "--server", relay.address()});
    ASSERT_TRUE(first.started() && second.started()) << first.errors() << second.errors();
    agent_process scanner({"--scan", "--server", relay.address()}, false);
    ASSERT_EQ(scanner.finish(0, 5000ms), 0) << scanner.errors();
    const std::string list = scanner.output();
    EXPECT_NE(list.find(first.address_line() + "  03h"), std::string::npos) << list;
    EXPECT_NE(list.find(second.address_line() + "  12h 640x480 Graphics - 16 -> 2 Color"), std::string::npos) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
    // One broadcast went out, and it named every station.
    int broadcasts = 0;
    for (const bytes& d : relay.relayed())
        if (d.size() == 40 && d[10] == 0xFF && d[15] == 0xFF) ++broadcasts;
    EXPECT_EQ(broadcasts, 1);
}

}  // namespace
}  // namespace agent_test
