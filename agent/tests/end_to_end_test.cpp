// The real kestro-agent on loopback, asked by a console that speaks raw IPX over UDP: the status
// reply, block reads of each display segment, cursor bytes, sources (demo, files, a virtual
// console image, a program in a pseudo-terminal), whom it answers, what it drops, how it ends.
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>

#include "agent/tests/harness.hpp"
#include "tests/support/eventually.hpp"

namespace agent_test {
namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;
using testsupport::eventually;

const std::vector<std::string> any_port = {"--port", "0"};

// Options first: after "--" everything is the command's.
std::vector<std::string> with_any_port(std::vector<std::string> args) {
    args.insert(args.begin(), any_port.begin(), any_port.end());
    return args;
}

// A scratch file that goes away with the test.
class scratch_file {
public:
    explicit scratch_file(const std::string& name)
        : path_(fs::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)) {}
    ~scratch_file() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    // Replaces the file whole (a new file renamed over it), as an editor or a script would.
    void write(const std::string& contents) const {
        const fs::path next = path_.string() + ".new";
        std::ofstream(next, std::ios::binary) << contents;
        fs::rename(next, path_);
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

TEST(EndToEnd, PrintsItsAddressAndAnswersAStatusRequest) {
    agent_process agent(with_any_port({"--demo"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    EXPECT_EQ(agent.address_line(), "[00000000] [" + hex(agent.address()) + "]");
    EXPECT_EQ(agent.address()[0], 0x7F);

    console_client console;
    const auto reply = console.ask(agent.address(), '3');
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 40u);
    EXPECT_EQ(reply_mode(*reply), 0x03);
    EXPECT_EQ((*reply)[2] << 8 | (*reply)[3], 40);                              // length
    EXPECT_TRUE(std::equal(reply->begin() + 10, reply->begin() + 16, console.self().begin()));  // to us
    EXPECT_EQ((*reply)[16] << 8 | (*reply)[17], 0x87EA);                        // console socket
    EXPECT_TRUE(std::equal(reply->begin() + 22, reply->begin() + 28, agent.address().begin()));  // from it
    EXPECT_EQ((*reply)[28] << 8 | (*reply)[29], 0x87E9);
    EXPECT_EQ(agent.finish(SIGTERM), 0);
}

TEST(EndToEnd, TheDefaultPortAndNetwork) {
    if (!console_client("127.0.0.1", 34793).ok()) GTEST_SKIP() << "port 34793 is taken on this machine";
    agent_process agent({"--demo", "--network", "00000C1A"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    EXPECT_EQ(agent.address_line(), "[00000C1A] [7F00000187E9]");
}

TEST(EndToEnd, BlockReadsOfTheColourPageWithTheCursor) {
    agent_process agent(with_any_port({"--demo"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    const auto block = console.read_block(agent.address(), 0xB800, 0);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), 552u);
    EXPECT_EQ(reply_mode(*block), 0x03);
    const bytes cells(block->begin() + 40, block->end());
    EXPECT_NE(text_of_row(cells, 0).find("Kestro demo workstation"), std::string::npos);
    EXPECT_EQ(cells[1], 0x1F);  // white on blue
    EXPECT_EQ(reply_row(*block), 21);
    EXPECT_LT(reply_column(*block), 80);

    const auto page = console.read_page(agent.address(), 0xB800, 4000);
    ASSERT_TRUE(page);
    EXPECT_NE(text_of_row(*page, 2).find(hex(agent.address())), std::string::npos);

    // The demo moves its cursor along row 21, a column a second.
    const std::uint8_t first_column = reply_column(*block);
    EXPECT_TRUE(eventually([&] {
        const auto r = console.ask(agent.address(), '3');
        return r && reply_column(*r) != first_column && reply_row(*r) == 21;
    }));
}

TEST(EndToEnd, DemoInOtherModes) {
    struct mode_case {
        const char* mode;
        std::uint8_t number;
        std::uint16_t segment;
    };
    for (const mode_case c : {mode_case{"1", 0x01, 0xB800}, {"7", 0x07, 0xB000}, {"12", 0x12, 0xA000},
                              {"10", 0x10, 0xA000}, {"13", 0x13, 0xA000}}) {
        SCOPED_TRACE(c.mode);
        agent_process agent(with_any_port({"--demo", "--mode", c.mode}));
        ASSERT_TRUE(agent.started()) << agent.errors();
        console_client console;
        const auto status = console.ask(agent.address(), '3');
        ASSERT_TRUE(status);
        EXPECT_EQ(reply_mode(*status), c.number);
        const auto block = console.read_block(agent.address(), c.segment, 0);
        ASSERT_TRUE(block);
        EXPECT_EQ(reply_mode(*block), c.number);
        const bytes data(block->begin() + 40, block->end());
        if (c.number == 0x01) {
            EXPECT_NE(text_of_row(data, 0, 40).find("Kestro demo"), std::string::npos);
        } else if (c.number == 0x07) {
            EXPECT_NE(text_of_row(data, 0).find("Kestro demo workstation"), std::string::npos);
        } else if (c.number == 0x13) {
            EXPECT_EQ(std::count(data.begin(), data.end(), 0), 512);  // nothing shown
        } else {
            EXPECT_EQ(data[0], 0xFF);  // the picture's border
        }
    }
}

TEST(EndToEnd, ScreenFilesTextDumpAndPictureAndAModeChange) {
    scratch_file screen("agent_screen");
    screen.write("Hello from a file\n\tindented\n");
    agent_process agent(with_any_port({"--screen", screen.path()}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    auto page = console.read_page(agent.address(), 0xB800, 4000);
    ASSERT_TRUE(page);
    EXPECT_EQ(text_of_row(*page, 0).substr(0, 18), "Hello from a file ");
    EXPECT_EQ(text_of_row(*page, 1).substr(0, 16), "        indented");

    // Replaced by a 640x480 picture, the file is read again: the workstation is now in mode 12h.
    std::string pbm = "P4\n640 480\n";
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 80; ++x) pbm += static_cast<char>(y % 2 == 0 ? 0xF0 : 0x0F);
    screen.write(pbm);
    ASSERT_TRUE(eventually([&] {
        const auto r = console.ask(agent.address(), '3');
        return r && reply_mode(*r) == 0x12;
    }));
    const auto picture = console.read_page(agent.address(), 0xA000, 38400);
    ASSERT_TRUE(picture);
    EXPECT_EQ((*picture)[0], 0x0F);  // black PBM pixels are dark ones
    EXPECT_EQ((*picture)[80], 0xF0);
    EXPECT_EQ((*picture)[38399], 0xF0);

    // A file that cannot be shown leaves the last screen, and says why.
    screen.write("P4\n10 10\n");
    EXPECT_TRUE(eventually([&] {
        console.ask(agent.address(), '3');  // the file is looked at when requests come
        return agent.errors().find("the last screen stays") != std::string::npos;
    }));
    const auto still = console.ask(agent.address(), '3');
    ASSERT_TRUE(still);
    EXPECT_EQ(reply_mode(*still), 0x12);
}

TEST(EndToEnd, RawDumpInMonochrome) {
    scratch_file dump("agent_dump");
    std::string cells;
    for (int i = 0; i < 2000; ++i) cells += static_cast<char>('A' + i % 26), cells += '\x70';
    dump.write(cells);
    agent_process agent(with_any_port({"--screen", dump.path(), "--mode", "7"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    const auto page = console.read_page(agent.address(), 0xB000, 4000);
    ASSERT_TRUE(page);
    EXPECT_EQ(std::string(page->begin(), page->end()), cells);
    const auto status = console.ask(agent.address(), '3');
    ASSERT_TRUE(status);
    EXPECT_EQ(reply_mode(*status), 0x07);
}

std::string vcsa_image(int lines, int columns, int x, int y, char fill) {
    std::string v = {static_cast<char>(lines), static_cast<char>(columns), static_cast<char>(x), static_cast<char>(y)};
    for (int i = 0; i < lines * columns; ++i) v += fill, v += '\x1E';
    return v;
}

// How an image is read (and read again when it changes) is tested on an image file standing in
// for the device (Screen); here the agent serves a real virtual console where there is one
// to read, and refuses a regular file in its place (ClearErrorsAndNonZeroExits).
TEST(EndToEnd, ARealVirtualConsoleIsServedInMode3) {
    if (::access("/dev/vcsa1", R_OK) != 0) GTEST_SKIP() << "no readable /dev/vcsa1 on this machine";
    agent_process agent(with_any_port({"--vcsa", "/dev/vcsa1"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    const auto block = console.read_block(agent.address(), 0xB800, 0);
    ASSERT_TRUE(block);
    EXPECT_EQ(reply_mode(*block), 0x03);
    EXPECT_LT(reply_column(*block), 80);
    EXPECT_LT(reply_row(*block), 25);
}

TEST(EndToEnd, ProgramInAPseudoTerminal) {
    agent_process agent(with_any_port(
        {"--", "sh", "-c", "printf '\\033[31mHELLO\\033[0m \\033[1;44mBLUE\\033[0m\\r\\nnext'; exec sleep 30"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    std::optional<bytes> block;
    ASSERT_TRUE(eventually([&] {
        block = console.read_block(agent.address(), 0xB800, 0);
        return block && std::string(block->begin() + 40, block->begin() + 50) == "H\x04" "E\x04L\x04L\x04O\x04";
    })) << agent.errors();
    EXPECT_EQ(reply_mode(*block), 0x03);
    const bytes cells(block->begin() + 40, block->end());
    EXPECT_EQ(text_of_row(cells, 0).substr(0, 10), "HELLO BLUE");
    EXPECT_EQ(cells[6 * 2 + 1], 0x1F);  // bold white on blue
    EXPECT_EQ(cells[5 * 2 + 1], 0x07);
    EXPECT_EQ(text_of_row(cells, 1).substr(0, 4), "next");
    EXPECT_EQ(reply_column(*block), 4);
    EXPECT_EQ(reply_row(*block), 1);
    // Its output also went to the agent's own standard output, for the person at the terminal.
    EXPECT_NE(agent.output().find("HELLO"), std::string::npos);
    EXPECT_EQ(agent.finish(SIGTERM), 0);
}

TEST(EndToEnd, TheAgentEndsWithItsProgram) {
    agent_process agent(with_any_port({"--", "sh", "-c", "exit 3"}));
    EXPECT_EQ(agent.finish(0, 5000ms), 3);

    agent_process missing(with_any_port({"--", "/nonexistent/program"}));
    EXPECT_EQ(missing.finish(0, 5000ms), 1);
    EXPECT_NE(missing.errors().find("cannot run /nonexistent/program"), std::string::npos) << missing.errors();
}

TEST(EndToEnd, MemoryIsReadWrappingAtOneMebibyte) {
    agent_process agent(with_any_port({"--demo"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    auto data = [&](std::uint16_t segment, std::uint16_t offset) {
        const auto r = console.read_block(agent.address(), segment, offset);
        return r && r->size() == 552 ? bytes(r->begin() + 40, r->end()) : bytes{};
    };
    // FFFF:0300 is linear 1002F0h, which wraps to 2F0h: the BIOS data area, mode byte at 449h.
    const bytes wrapped = data(0xFFFF, 0x0300);
    ASSERT_EQ(wrapped.size(), 512u);
    EXPECT_EQ(wrapped, data(0x0000, 0x02F0));
    EXPECT_EQ(wrapped[0x449 - 0x2F0], 0x03);
    // FFFF:FFF0 (10FFE0h, which is FFE0h) and F000:FF00, which runs over the top of memory and
    // on from 0, are answered like any other block.
    EXPECT_EQ(data(0xFFFF, 0xFFF0).size(), 512u);
    EXPECT_EQ(data(0xF000, 0xFF00).size(), 512u);
}

TEST(EndToEnd, GarbageIsDroppedAndTheAgentAnswersAfter) {
    agent_process agent(with_any_port({"--demo"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    const node to = agent.address(), me = console.self();
    std::vector<bytes> garbage = {
        {},
        bytes(10, 0xAA),
        bytes(1500, 0x41),
        request_packet(to, me, '3', 0, 0, 0, 'B'),        // no "A"
        request_packet(to, me, '9'),                      // no such command
        request_packet(to, me, '1', 0xB800, 0, 4096),     // more than a block
        request_packet(to, me, '0'),                      // reboot: logged, not answered
    };
    bytes lying = request_packet(to, me, '3');
    lying[3] = 60;
    garbage.push_back(lying);
    bytes long_one = request_packet(to, me, '3');
    long_one.resize(600);
    long_one[2] = 600 >> 8, long_one[3] = 600 & 0xFF;
    garbage.push_back(long_one);
    for (const bytes& g : garbage) console.send_raw(to, g);
    EXPECT_FALSE(console.receive_from_station(to, 300ms)) << "a malformed packet was answered";

    const auto reply = console.ask(to, '3');
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply_mode(*reply), 0x03);
    EXPECT_TRUE(eventually([&] { return agent.errors().find("reboot request from [00000000] [" + hex(me) + "] ignored") != std::string::npos; }))
        << agent.errors();
}

// A non-loopback address of this machine, if it has one.
std::optional<std::string> outward_address() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if ((ntohl(a->sin_addr.s_addr) >> 24) == 127) continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST(EndToEnd, StationsOffLoopbackAreAnsweredOnlyWhenAllowed) {
    const auto address = outward_address();
    if (!address) GTEST_SKIP() << "no address but loopback on this machine";
    {
        agent_process agent(with_any_port({"--demo", "--address", "0.0.0.0"}));
        ASSERT_TRUE(agent.started()) << agent.errors();
        const node local = {127, 0, 0, 1, agent.address()[4], agent.address()[5]};
        console_client outsider(address->c_str());
        ASSERT_TRUE(outsider.ok());
        outsider.request(local, '3');
        outsider.request(local, '1', 0xB800, 0, 512);
        EXPECT_FALSE(outsider.receive_from_station(local, 300ms)) << "a station off loopback was answered";
        console_client insider;
        EXPECT_TRUE(insider.ask(local, '3'));
    }
    agent_process allowing(with_any_port({"--demo", "--address", "0.0.0.0", "--allow", *address}));
    ASSERT_TRUE(allowing.started()) << allowing.errors();
    console_client outsider(address->c_str());
    const node local = {127, 0, 0, 1, allowing.address()[4], allowing.address()[5]};
    EXPECT_TRUE(outsider.ask(local, '3'));
}

TEST(EndToEnd, ThroughAnIpxnetServerTheHeaderNamesTheSender) {
    ipxnet_relay relay;
    agent_process agent({"--demo", "--server", relay.address(), "--allow", "0A0000010001"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    ASSERT_EQ(relay.registered(), 1u);
    console_client console;
    const auto me = register_with(console, relay);
    ASSERT_TRUE(me);

    // Our own node (loopback) is answered, through the server.
    send_to_relay(console, relay, request_packet(agent.address(), *me, '1', 0xB800, 0, 512));
    const auto reply = console.receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 552u);
    EXPECT_TRUE(std::equal(reply->begin() + 10, reply->begin() + 16, me->begin()));
    EXPECT_TRUE(std::equal(reply->begin() + 22, reply->begin() + 28, agent.address().begin()));

    // A header naming 10.0.0.2 gets nothing; one naming the allowed 10.0.0.1 is answered (to
    // it, so the reply reaches the server and no further).
    auto sent_by_agent_to = [&](const node& n) {
        for (const bytes& d : relay.relayed())
            if (std::equal(d.begin() + 22, d.begin() + 28, agent.address().begin()) &&
                std::equal(d.begin() + 10, d.begin() + 16, n.begin()))
                return true;
        return false;
    };
    const node denied = {10, 0, 0, 2, 0, 1}, allowed = {10, 0, 0, 1, 0, 1};
    send_to_relay(console, relay, request_packet(agent.address(), denied, '3'));
    send_to_relay(console, relay, request_packet(agent.address(), allowed, '3'));
    EXPECT_TRUE(eventually([&] { return sent_by_agent_to(allowed); }));
    EXPECT_FALSE(sent_by_agent_to(denied));
    // And a header claiming a broadcast source would make the reply go to everyone: dropped.
    send_to_relay(console, relay, request_packet(agent.address(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, '3'));
    const node server = {127, 0, 0, 1, static_cast<std::uint8_t>(relay.port() >> 8), static_cast<std::uint8_t>(relay.port())};
    EXPECT_FALSE(console.receive_from_station(server, 300ms));
}

TEST(EndToEnd, AnIpxnetServerThatGoesAwayIsSaidOnceAndJoinedAgainWhenItIsBack) {
    auto relay = std::make_unique<ipxnet_relay>();
    const std::uint16_t port = relay->port();
    agent_process agent({"--demo", "--server", relay->address()});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const std::string gone = "the IPXNET server 127.0.0.1:" + std::to_string(port) + " does not answer; registering again";
    auto times = [&](const std::string& text) {
        const std::string log = agent.errors();
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_FALSE(eventually([&] { return times(gone) > 0; }, 2500ms)) << "said while the server answers";

    relay.reset();
    ASSERT_TRUE(eventually([&] { return times(gone) == 1; }, 10000ms)) << agent.errors();
    // Still gone a few checks later: said once.
    EXPECT_FALSE(eventually([&] { return times(gone) > 1; }, 2500ms)) << agent.errors();

    relay = std::make_unique<ipxnet_relay>(port);
    ASSERT_TRUE(eventually([&] { return times("registered again with the IPXNET server 127.0.0.1:" + std::to_string(port)) == 1; },
                           10000ms))
        << agent.errors();
    console_client console;
    const auto me = register_with(console, *relay);
    ASSERT_TRUE(me);
    send_to_relay(console, *relay, request_packet(agent.address(), *me, '3'));
    EXPECT_TRUE(console.receive(2000ms)) << "answered through the server again";
    EXPECT_EQ(agent.finish(SIGTERM), 0);
}

TEST(EndToEnd, SeveralDemoStationsFromOneProcess) {
    agent_process agent({"--demo", "--stations", "3", "--port", "0"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    // An address line and an item line for each, the first station's first.
    std::vector<node> nodes;
    ASSERT_TRUE(eventually([&] {
        nodes.clear();
        std::istringstream lines(agent.output());
        for (std::string line; std::getline(lines, line);)
            if (line.size() == 25 && line.rfind("[00000000] [", 0) == 0) nodes.push_back(parse_hex_node(line.substr(12, 12)));
        return nodes.size() == 3;
    }));
    EXPECT_EQ(hex(nodes[0]), hex(agent.address()));
    console_client console;
    for (const node& n : nodes) {
        SCOPED_TRACE(hex(n));
        const auto status = console.ask(n, '3');
        ASSERT_TRUE(status);
        EXPECT_EQ(reply_mode(*status), 0x03);
        const auto page = console.read_page(n, 0xB800, 4000);
        ASSERT_TRUE(page);
        EXPECT_NE(text_of_row(*page, 0).find_first_not_of(' '), std::string::npos) << "the demo screen";
    }
    EXPECT_EQ(agent.finish(SIGTERM), 0);
    // Only with --demo, and within bounds.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--screen", "/etc/hostname", "--stations", "2"}, {"--demo", "--stations", "0"},
          {"--demo", "--stations", "101"}, {"--demo", "--stations", "3", "--port", "65534"}}) {
        agent_process refused(bad, false);
        EXPECT_EQ(refused.finish(0, 5000ms), bad.back() == "65534" ? 1 : 2) << refused.errors();
        EXPECT_NE(refused.errors().find("--stations"), std::string::npos) << refused.errors();
    }
}

TEST(EndToEnd, ClearErrorsAndNonZeroExits) {
    struct failure_case {
        std::vector<std::string> args;
        std::string says;
    };
    scratch_file unreadable("agent_unreadable");
    unreadable.write("x");
    fs::permissions(unreadable.path(), fs::perms::none);
    const bool root_reads_anything = static_cast<bool>(std::ifstream(unreadable.path()));
    scratch_file regular("agent_not_a_console");
    regular.write(vcsa_image(25, 80, 0, 0, 'a'));
    const std::string fifo = (fs::temp_directory_path() / (std::to_string(::getpid()) + "_agent_fifo")).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<failure_case> cases = {
        {{"--bogus"}, "--bogus"},
        {{"--screen", "/nonexistent/screen.txt"}, "cannot read /nonexistent/screen.txt"},
        {{"--vcsa", "/nonexistent/vcsa1"}, "cannot read /nonexistent/vcsa1"},
        {{"--demo", "--port", "99999"}, "--port 99999"},
        // Nothing that is not a screen source is taken, and nothing waits for a FIFO's writer.
        {{"--vcsa", regular.path()}, "is not a virtual console (it is a regular file); give its device, /dev/vcsaN"},
        {{"--vcsa", fifo}, "is not a virtual console (it is a FIFO)"},
        {{"--vcsa", "/dev/null"}, "is not a virtual console (it is a character device other than a virtual console)"},
        {{"--vcsa", "/tmp"}, "is not a virtual console (it is a directory)"},
        {{"--screen", fifo}, "--screen " + fifo + " is a FIFO, not a file"},
        {{"--screen", "/tmp"}, "--screen /tmp is a directory, not a file"},
        {{"--screen", "/dev/zero"}, "--screen /dev/zero is a device, not a file"},
        // The option the user typed, not the driver's setting.
        {{"--demo", "--server", "nowhere.invalid:2130"}, "--server nowhere.invalid:2130: unknown host"},
        {{"--demo", "--address", "10.255.255.254"}, "cannot bind UDP 10.255.255.254"},
        // A command that cannot run is said before any address is printed.
        {{"--", "/nonexistent/program"}, "cannot run /nonexistent/program: no such file"},
        {{"--", "kestro-no-such-command"}, "cannot run kestro-no-such-command: no such command on PATH"},
    };
    if (!root_reads_anything) cases.push_back({{"--screen", unreadable.path()}, "Permission denied"});
    for (const failure_case& c : cases) {
        agent_process agent(c.args, false);
        const auto code = agent.finish(0, 5000ms);
        ASSERT_TRUE(code) << c.says;
        EXPECT_NE(*code, 0) << c.says;
        const std::string errors = agent.errors();
        EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_TRUE(agent.output().empty());
    }
    fs::remove(fifo);
}

TEST(EndToEnd, APortInUseIsAClearError) {
    agent_process first(with_any_port({"--demo"}));
    ASSERT_TRUE(first.started()) << first.errors();
    const std::string port = std::to_string(first.address()[4] << 8 | first.address()[5]);
    agent_process second({"--demo", "--port", port}, false);
    const auto code = second.finish(0, 5000ms);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);
    const std::string errors = second.errors();
    EXPECT_NE(errors.find("Address already in use"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST(EndToEnd, SigintAndSigtermEndItCleanly) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        agent_process agent(with_any_port({"--demo"}));
        ASSERT_TRUE(agent.started()) << agent.errors();
        EXPECT_EQ(agent.finish(signal), 0) << signal;
        EXPECT_TRUE(agent.errors().empty()) << agent.errors();
    }
}

}  // namespace
}  // namespace agent_test
