// kestro-watch --send against real kestro-agent processes: each command given and every
// station's line, stations that do not take it (silent, refusing this console) beside one that
// does, command lines it cannot act on, and a wake-on-LAN magic packet captured on the wire of a
// network card of the test's own, in its form.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"
#include "tests/support/private_network.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::agent_process;

const std::string bin_dir = KESTRO_BIN_DIR;

struct finished {
    int code = -1;
    std::string out, err;
};

std::string read_all(int fd) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Runs a program in `dir` with extra environment, to its end.
finished run(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& dir) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        for (const auto& e : env) ::putenv(::strdup(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(::strdup(a.c_str()));
        argv.push_back(nullptr);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    finished f;
    f.out = read_all(out[0]);  // the program writes little: one pipe then the other does not block
    f.err = read_all(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    f.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

std::string node_of_port(int port) {
    char text[16];
    std::snprintf(text, sizeof text, "7F000001%04X", port);
    return text;
}

class Send : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-watch-send-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        env = {"KESTRO_IDENTITY=" + (dir / "console.id").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
               "HOME=" + dir.string()};
        const finished made = run({bin_dir + "/kestro-watch", "--new-identity"}, env, dir);
        ASSERT_EQ(made.code, 0) << made.err;
        std::ifstream pub(dir / "console.id.pub");
        std::getline(pub, public_line);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name, const std::string& content) const {
        std::ofstream((dir / name).string()) << content;
        return (dir / name).string();
    }
    // An agent serving a text screen on `port` that takes this console (or `consoles_line`).
    std::unique_ptr<agent_process> agent(int port, std::vector<std::string> more = {}, std::string consoles_line = {}) {
        const std::string key = (dir / ("station" + std::to_string(port) + ".key")).string();
        std::vector<std::string> args = {bin_dir + "/kestro-agent", "--port", std::to_string(port), "--station-key", key,
                                         "--authorised-consoles",
                                         file("consoles" + std::to_string(port), (consoles_line.empty() ? public_line : consoles_line) + "\n"),
                                         "--screen", file("screen.txt", "A screen\n")};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<agent_process>(args);
    }
    finished send(std::vector<std::string> args) const {
        args.insert(args.begin(), {bin_dir + "/kestro-watch", "--send"});
        return run(args, env, dir);
    }
    void menu(const std::string& items) const {
        file("kstmenu1.men", items);
        file("kstmenu1.DEF", "order=0\nx1=20\ny1=5\ntextwidth=30\nitems=8\ntitle=Lab\n");
    }

    fs::path dir;
    std::vector<std::string> env;
    std::string public_line;
};

TEST_F(Send, EachCommandIsGivenAndEveryStationSaysWhatItDid) {
    const int a = testsupport::free_udp_port(), b = testsupport::free_udp_port();
    const std::string off = (dir / "switched-off").string();
    auto first = agent(a);
    auto second = agent(b, {"--poweroff-command", "echo off >> " + off, "--hardware-address", "02:00:5e:00:53:0b"});
    menu("Front desk{[00000000] [" + node_of_port(a) + "]}\nBack office{[00000000] [" + node_of_port(b) + "]}\n");
    struct step {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const step steps[] = {
        {{"message", "Hello, room.\nSecond line.", "Front desk", "back office"}, 0,
         "Front desk: message shown\nBack office: message shown\n"},
        {{"message", "", "Back office"}, 0, "Back office: message withdrawn\n"},
        {{"lock", "Front desk", "[00000000] [" + node_of_port(a) + "]"}, 0, "Front desk: locked (ends by itself in 1 h)\n"},
        {{"message", "Later", "Front desk"}, 0, "Front desk: message taken: it shows once the station is unlocked\n"},
        {{"lock", "--notice", "Back at ten", "Back office"}, 0, "Back office: locked (ends by itself in 1 h)\n"},
        {{"unlock", "Front desk", "Back office"}, 0, "Front desk: unlocked\nBack office: unlocked\n"},
        {{"poweroff", "Back office", "Front desk"}, 1, "Back office: switching off\nFront desk: refused: not enabled\n"},
        {{"reboot", "Front desk"}, 1, "Front desk: refused: not enabled\n"},
    };
    for (const step& s : steps) {
        const finished f = send(s.args);
        EXPECT_EQ(f.out, s.out) << s.args.front() << "\n" << f.err;
        EXPECT_EQ(f.code, s.code) << s.args.front() << "\n" << f.err;
    }
    std::ifstream switched(off);
    std::string line;
    EXPECT_TRUE(std::getline(switched, line) && line == "off");
    // What the second station reported is remembered for waking it.
    std::ifstream book(dir / "config" / "kestro" / "hardware_addresses");
    ASSERT_TRUE(std::getline(book, line));
    EXPECT_EQ(line, "00000000:" + node_of_port(b) + " 02:00:5e:00:53:0b");
}

TEST_F(Send, StationsThatDoNotTakeItAreSaidAndTheExitCodeIsOne) {
    const int good = testsupport::free_udp_port(), silent = testsupport::free_udp_port(), strict = testsupport::free_udp_port();
    auto taking = agent(good);
    auto refusing = agent(strict, {}, "kestro-x25519 " + std::string(43, 'A') + "= someone-else");
    menu("Good{[00000000] [" + node_of_port(good) + "]}\nSilent{[00000000] [" + node_of_port(silent) + "]}\nStrict{[00000000] [" +
         node_of_port(strict) + "]}\n");
    const finished f = send({"unlock", "Good", "Silent", "Strict"});
    EXPECT_EQ(f.code, 1) << f.err;
    EXPECT_EQ(f.out, "Good: unlocked\nSilent: no answer (no secure session)\n"
                     "Strict: refused: this console is not authorised (its key is not in the station's list)\n");
}

TEST_F(Send, CommandLinesItCannotActOnSendNothingAndEndWithTwo) {
    const int port = testsupport::free_udp_port();
    auto station = agent(port);
    menu("Twin{[00000000] [7F0000010001]}\nTwin{[00000000] [7F0000010002]}\nOne{[00000000] [" + node_of_port(port) + "]}\n");
    struct sample {
        std::vector<std::string> args;
        std::string said;
    };
    const sample samples[] = {
        {{"dance", "One"}, "not a command"},
        {{"lock", "Nobody"}, "no station named \"Nobody\""},
        {{"lock", "Twin"}, "\"Twin\" names 2 stations"},
        {{"lock"}, "needs one or more stations"},
        {{"message"}, "needs its text"},
        {{"message", std::string(61, 'x'), "One"}, "line 1 is longer than 60 characters"},
        {{"unlock", "--notice", "x", "One"}, "--notice goes with --send lock"},
    };
    for (const sample& s : samples) {
        const finished f = send(s.args);
        EXPECT_EQ(f.code, 2) << s.args.front();
        EXPECT_NE(f.err.find(s.said), std::string::npos) << s.args.front() << ": " << f.err;
        EXPECT_EQ(f.out, "") << s.args.front();
    }
    // Without an identity nothing can go inside a session.
    const finished none = run({bin_dir + "/kestro-watch", "--send", "lock", "One"}, {"KESTRO_IDENTITY=", "HOME=" + dir.string(),
                                                                                      "XDG_CONFIG_HOME=" + dir.string()},
                              dir);
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("needs this console's identity"), std::string::npos) << none.err;
    // And the station saw none of it.
    const finished status = send({"unlock", "One"});
    EXPECT_EQ(status.out, "One: unlocked\n");
}

// The frames a packet socket sees go out of a card, for `deadline`.
std::vector<std::vector<std::uint8_t>> frames_out_of(int fd, std::chrono::milliseconds deadline) {
    std::vector<std::vector<std::uint8_t>> frames;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        std::vector<std::uint8_t> frame(2048);
        const ssize_t n = ::recv(fd, frame.data(), frame.size(), 0);
        if (n <= 0) continue;
        frame.resize(static_cast<std::size_t>(n));
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST_F(Send, WakeSendsAMagicPacketOnTheStationsNetworkInItsForm) {
    std::string why;
    if (!test_support::enter_private_network({}, why) || !test_support::add_network_card("kw0", "02:00:5e:00:53:01", "10.77.0.1/24", why))
        GTEST_SKIP() << why;
    const int capture = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    ASSERT_GE(capture, 0);
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_ALL);
    at.sll_ifindex = static_cast<int>(::if_nametoindex("kw0"));
    ASSERT_EQ(::bind(capture, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // 10.77.0.5 and .6 on port 34793: one named with its card in the menu, one remembered.
    menu("Lab PC{[00000000] [0A4D000587E9] mac=02:00:5e:00:53:42}\nSpare{[00000000] [0A4D000687E9]}\n"
         "Unknown{[00000000] [0A4D000787E9]}\n");
    fs::create_directories(dir / "config" / "kestro");
    file("config/kestro/hardware_addresses", "00000000:0A4D000687E9 02:00:5e:00:53:66\n");

    const finished f = send({"wake", "Lab PC", "Spare", "Unknown"});
    EXPECT_EQ(f.code, 1) << f.err;
    EXPECT_EQ(f.out, "Lab PC: magic packet for 02:00:5e:00:53:42 sent to 10.77.0.255:9\n"
                     "Spare: magic packet for 02:00:5e:00:53:66 sent to 10.77.0.255:9\n"
                     "Unknown: no hardware address known (mac= in its menu item, or let an overview meet it once)\n");

    std::vector<std::vector<std::uint8_t>> magic;
    for (const auto& frame : frames_out_of(capture, std::chrono::milliseconds(500))) {
        // Ethernet (14), IPv4 (20, no options), UDP (8), then the data.
        if (frame.size() < 42 || frame[12] != 0x08 || frame[13] != 0x00 || frame[23] != IPPROTO_UDP) continue;
        if ((frame[36] << 8 | frame[37]) != 9) continue;
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 6), std::vector<std::uint8_t>(6, 0xFF))
            << "to every card of the network";
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 30, frame.begin() + 34), (std::vector<std::uint8_t>{10, 77, 0, 255}));
        magic.emplace_back(frame.begin() + 42, frame.end());
    }
    ASSERT_EQ(magic.size(), 2u);
    for (std::size_t k = 0; k < magic.size(); ++k) {
        const std::uint8_t last = k == 0 ? 0x42 : 0x66;
        std::vector<std::uint8_t> expected(6, 0xFF);
        for (int i = 0; i < 16; ++i) expected.insert(expected.end(), {0x02, 0x00, 0x5E, 0x00, 0x53, last});
        EXPECT_EQ(magic[k], expected) << "six FFh, then the card's address sixteen times";
    }
    ::close(capture);
}

}  // namespace
