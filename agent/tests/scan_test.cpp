// kestro-agent --scan against real agents: a port range on loopback, and a broadcast through an
// IPXNET server; the list it prints and the menu it writes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "agent/tests/harness.hpp"
#include "tests/support/private_network.hpp"

namespace agent_test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string this_host() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string node_on_loopback(std::uint16_t port) {
    return hex({127, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)});
}

// A scan asks every port of its range, those between its stations too: in a network of its own
// where it can, since on the machine's loopback other tests running at the same time take free
// ports anywhere, and would answer the scan or be sent its requests.
void in_a_network_of_its_own() {
    std::string why;
    if (!test_support::enter_private_network({}, why)) std::fprintf(stderr, "scanning the machine's loopback: %s\n", why.c_str());
}

TEST(Scan, ListsTheAgentsOnAPortRangeAndWritesAMenu) {
    in_a_network_of_its_own();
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

    // Named by this machine's name (the stations are on loopback), with the port, as they share it.
    const std::string b = std::to_string(base), b2 = std::to_string(base + 2);
    const std::string host = this_host();
    EXPECT_EQ(read_text(menu), host + ":" + b + "{[00000000] [" + node_on_loopback(base) + "]}\n" +
                                   host + ":" + b2 + "{[00000000] [" + node_on_loopback(base + 2) + "]}\n");
    const std::string layout = read_text(dir / "stations.DEF");
    EXPECT_EQ(layout.rfind("order=0\nx1=", 0), 0u) << layout;
    EXPECT_NE(layout.find("\nitems=2\ntitle=Stations found\n"), std::string::npos) << layout;
    fs::remove_all(dir);
}

TEST(Scan, AnExistingMenuIsKeptWithoutForceAndAnUnwritableFolderIsSaidBeforeTheScan) {
    in_a_network_of_its_own();
    const std::uint16_t base = free_ports(1);
    ASSERT_NE(base, 0);
    agent_process station({"--demo", "--port", std::to_string(base)});
    ASSERT_TRUE(station.started()) << station.errors();
    const fs::path dir = fs::temp_directory_path() / ("kestro_scan_force_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path menu = dir / "stations.men", layout = dir / "stations.DEF";
    auto scan = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--scan", "--ports", std::to_string(base)};
        args.insert(args.end(), extra.begin(), extra.end());
        auto p = std::make_unique<agent_process>(args, false);
        p->finish(0, 5000ms);
        return p;
    };
    const struct {
        const char* what;
        std::string existing_menu, existing_layout;
        bool force;
        int code;
        std::string says;
    } cases[] = {
        {"the menu exists", "mine\n", "", false, 1, menu.string() + " exists; give --force to overwrite it"},
        {"the layout exists", "", "mine\n", false, 1, layout.string() + " exists; give --force to overwrite it"},
        {"both exist, --force", "mine\n", "mine\n", true, 0, "1 station written to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(menu);
        fs::remove(layout);
        if (!c.existing_menu.empty()) std::ofstream(menu) << c.existing_menu;
        if (!c.existing_layout.empty()) std::ofstream(layout) << c.existing_layout;
        std::vector<std::string> extra = {"--menu", menu.string()};
        if (c.force) extra.push_back("--force");
        const auto scanner = scan(extra);
        EXPECT_EQ(scanner->finish(0, 0ms), c.code) << scanner->errors();
        EXPECT_NE(scanner->errors().find(c.says), std::string::npos) << scanner->errors();
        if (c.code != 0) {
            EXPECT_TRUE(scanner->output().empty()) << "refused before the scan";
            if (!c.existing_menu.empty()) {
                EXPECT_EQ(read_text(menu), c.existing_menu);
            }
            if (!c.existing_layout.empty()) {
                EXPECT_EQ(read_text(layout), c.existing_layout);
            }
        } else {
            EXPECT_NE(read_text(menu), c.existing_menu);
        }
    }
    // A folder that takes no file: said at once, before any station is asked.
    for (const std::string& where : {std::string("/nonexistent/stations.men"), std::string("/proc/stations.men")}) {
        SCOPED_TRACE(where);
        const auto scanner = scan({"--menu", where});
        EXPECT_EQ(scanner->finish(0, 0ms), 1);
        EXPECT_NE(scanner->errors().find("cannot write the station menu into the folder "), std::string::npos)
            << scanner->errors();
        EXPECT_TRUE(scanner->output().empty());
    }
    fs::remove_all(dir);
}

TEST(Scan, NobodyAnsweringIsSaidAndIsAnError) {
    in_a_network_of_its_own();
    const std::uint16_t base = free_ports(3);
    agent_process scanner({"--scan", "--ports", std::to_string(base) + "-" + std::to_string(base + 2)}, false);
    EXPECT_EQ(scanner.finish(0, 5000ms), 1);
    EXPECT_NE(scanner.errors().find("no station answered"), std::string::npos) << scanner.errors();
    EXPECT_TRUE(scanner.output().empty());
}

TEST(Scan, ThroughAnIpxnetServerABroadcastFindsEveryStation) {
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
