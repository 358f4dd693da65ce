// The session commands against the real kestro-agent: a message over a screen file and over a
// shell in a terminal (taken away by a key there, the terminal as it was), a lock that ignores
// the station's keyboard but not a console's keys, a lock that outlives its console and ends at
// its time limit, refusals with their reasons, power off, the state and hardware address in
// status replies, and none of these commands taken outside a session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "agent/tests/harness.hpp"
#include "agent/tests/session_console.hpp"
#include "auth/identity.hpp"
#include "station/commands.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

using namespace agent_test;
using testsupport::eventually;
namespace fs = std::filesystem;

class files {
public:
    files() {
        dir_ = fs::temp_directory_path() / ("kestro_commands_" + std::to_string(::getpid()) + "_" + std::to_string(++made_));
        fs::create_directories(dir_);
    }
    ~files() { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::string authorising(const noise::key& console) const {
        const std::string p = path("consoles");
        std::ofstream(p) << auth::public_key_line(console, "teacher@front") << "\n";
        return p;
    }
    std::string screen_file() const {
        const std::string p = path("screen.txt");
        std::ofstream out(p);
        for (int row = 0; row < 25; ++row) out << "row " << row << std::string(60, static_cast<char>('a' + row % 26)) << "\n";
        return p;
    }
    std::string read(const char* name) const {
        std::ifstream in(path(name));
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    fs::path dir_;
    static inline int made_ = 0;
};

const bytes status{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0};
const bytes unlock{'U', 'A', 0, 0, 0, 0, 0, 0, 0, 0};
const bytes power_off{'P', 'A', 0, 0, 0, 0, 0, 0, 0, 0};

bytes message(std::uint16_t number, const std::string& text) { return station::message_request(number, text); }
bytes lock(const std::string& text = "") { return station::lock_request(text); }

bool page_has(const bytes& page, const std::string& text) {
    for (int row = 0; row < 25; ++row)
        if (text_of_row(page, row).find(text) != std::string::npos) return true;
    return false;
}

std::string regex_quoted(const std::string& text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)"); }

std::uint16_t word(const bytes& reply, std::size_t at) { return static_cast<std::uint16_t>(reply[at] | reply[at + 1] << 8); }

std::vector<std::string> agent_args(const files& f, const session_console& console, std::vector<std::string> more) {
    std::vector<std::string> args = {"--port", "0", "--station-key", f.path("station.key"), "--authorised-consoles",
                                     f.authorising(console.identity().public_key)};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// kestro-agent running /bin/sh in a tmux pane (as a person at the station sees it), its log in
// a file, on `port`.
std::string shell_station(const files& f, const session_console& console, std::uint16_t port) {
    using testsupport::shell_quote;
    std::string line = shell_quote(KESTRO_AGENT_PATH);
    for (const std::string& a : agent_args(f, console, {"--control"})) line += " " + shell_quote(a == "0" ? std::to_string(port) : a);
    return line + " 2>" + shell_quote(f.path("log")) + " -- /bin/sh";
}

testsupport::session_options station_terminal() {
    testsupport::session_options o;
    o.environment = {{"PS1", "station$ "}};
    return o;
}

node loopback(std::uint16_t port) { return {0x7F, 0, 0, 1, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)}; }

bool has_line(const std::string& screen, const std::string& line) {
    std::istringstream rows(screen);
    for (std::string row; std::getline(rows, row);) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        if (row == line) return true;
    }
    return false;
}

// A key request typing `text` (lower-case letters, blanks and Enter) from key number `first`;
// the shell reads the ASCII codes, so every letter's scan code may be A's.
bytes keys(std::uint16_t first, std::string_view text) {
    bytes r{'K', 'A', static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8), 0, 0,
            static_cast<std::uint8_t>(text.size()), 0, 0, 0};
    for (char c : text) {
        r.push_back(c == '\r' ? 0x1C : c == ' ' ? 0x39 : 0x1E);
        r.push_back(static_cast<std::uint8_t>(c));
    }
    return r;
}

class AgentCommands : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(noise::start()); }
};

TEST_F(AgentCommands, AMessageShowsOnTheViewItsWithdrawalLeavesThePageAsItWasAndTheStationLogsWhoWhatAndWhen) {
    files f;
    session_console console;
    agent_process agent(agent_args(f, console, {"--screen", f.screen_file()}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    ASSERT_TRUE(console.open(agent.address())) << agent.errors();
    const auto before = console.read_page(agent.address());
    ASSERT_TRUE(before);

    const auto shown = console.ask(agent.address(), message(7, "Lunch is at noon.\nSave your work."));
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)[0], 'M');
    EXPECT_EQ(word(*shown, 2), 7);
    EXPECT_EQ(station::state_of((*shown)[station::state_at]), (station::station_state{false, true}));
    const auto covered = console.read_page(agent.address());
    ASSERT_TRUE(covered);
    EXPECT_TRUE(page_has(*covered, " Message "));
    EXPECT_TRUE(page_has(*covered, "Lunch is at noon."));
    EXPECT_TRUE(page_has(*covered, "Save your work."));
    EXPECT_FALSE(page_has(*covered, "Press any key")) << "no key at a screen file can take it away";
    // Sent again (a lost reply): the same box, no second log line.
    ASSERT_TRUE(console.ask(agent.address(), message(7, "Lunch is at noon.\nSave your work.")));

    const auto withdrawn = console.ask(agent.address(), message(0, ""));
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ(station::state_of((*withdrawn)[station::state_at]), station::station_state{});
    EXPECT_EQ(console.read_page(agent.address()), before) << "the screen beneath, exactly";

    const std::string fingerprint = auth::fingerprint(console.identity().public_key);
    const std::regex shown_line("kestro-agent: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4} message 7 from console " +
                                regex_quoted(fingerprint) + " \\(teacher@front\\) at \\[00000000\\] \\[7F000001[0-9A-F]{4}\\]: shown: "
                                              "\"Lunch is at noon.\"");
    ASSERT_TRUE(eventually([&] { return agent.errors().find("withdrawn") != std::string::npos; })) << agent.errors();
    EXPECT_TRUE(std::regex_search(agent.errors(), shown_line)) << agent.errors();
    const std::string e = agent.errors();
    EXPECT_EQ(e.find("shown:"), e.rfind("shown:")) << "one line for the message sent twice";
}

TEST_F(AgentCommands, OnAShellStationAMessageGoesWithAKeyThatGoesNoFurtherAndTheTerminalIsExactlyAsItWas) {
    files f;
    session_console console;
    const std::uint16_t port = free_ports(1);
    testsupport::tmux_session pane(shell_station(f, console, port), station_terminal());
    ASSERT_TRUE(pane.wait_for_text("station$")) << pane.screen() << f.read("log");
    pane.send_literal("echo before");
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_until([](const std::string& s) { return has_line(s, "before") && has_line(s, "station$"); }));
    const std::string before = pane.screen_with_attributes();
    const auto cursor = pane.cursor();

    ASSERT_TRUE(console.open(loopback(port))) << f.read("log");
    const auto shown = console.ask(loopback(port), message(9, "Hello from the front desk."));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(station::state_of((*shown)[station::state_at]).message_shown);
    ASSERT_TRUE(pane.wait_for_text("Hello from the front desk.")) << pane.screen();
    EXPECT_NE(pane.screen().find("Press any key"), std::string::npos) << "a key at this station takes it away";
    const auto view = console.read_page(loopback(port));
    ASSERT_TRUE(view);
    EXPECT_TRUE(page_has(*view, "Hello from the front desk.")) << "and consoles watching see it";

    pane.send_keys({"x"});
    EXPECT_TRUE(pane.wait_until([&](const std::string&) { return pane.screen_with_attributes() == before; }))
        << pane.screen();
    // The cursor goes back after the cells.
    EXPECT_TRUE(pane.wait_until([&](const std::string&) { return pane.cursor() == cursor; }))
        << pane.cursor().first << "," << pane.cursor().second;
    const auto after = console.ask(loopback(port), status);
    ASSERT_TRUE(after);
    EXPECT_FALSE(station::state_of((*after)[station::state_at]).message_shown);
    EXPECT_NE(f.read("log").find("message 9: taken away by a key at the station"), std::string::npos) << f.read("log");

    // The key that took it away went no further: the next line typed is the shell's whole.
    pane.send_literal("echo after");
    pane.send_keys({"Enter"});
    EXPECT_TRUE(pane.wait_until([](const std::string& s) { return has_line(s, "after"); })) << pane.screen();
    EXPECT_NE(pane.screen().find("station$ echo after"), std::string::npos) << pane.screen();
}

TEST_F(AgentCommands, ALockedShellIgnoresItsOwnKeyboardTakesAConsolesKeysAndComesBackOnUnlock) {
    files f;
    session_console console;
    const std::uint16_t port = free_ports(1);
    testsupport::tmux_session pane(shell_station(f, console, port), station_terminal());
    ASSERT_TRUE(pane.wait_for_text("station$")) << pane.screen() << f.read("log");
    pane.send_literal("echo before");
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_until([](const std::string& s) { return has_line(s, "before"); }));

    ASSERT_TRUE(console.open(loopback(port))) << f.read("log");
    const auto locked = console.ask(loopback(port), lock());
    ASSERT_TRUE(locked);
    EXPECT_EQ((*locked)[0], 'L');
    EXPECT_EQ(word(*locked, station::lock_seconds_at), 3600) << "an hour by default";
    ASSERT_TRUE(pane.wait_for_text("This station is locked by the administrator.")) << pane.screen();
    EXPECT_EQ(pane.screen().find("before"), std::string::npos) << "the notice covers the whole screen:\n" << pane.screen();

    pane.send_literal("echo typed here");
    pane.send_keys({"Enter"});
    ASSERT_TRUE(console.ask(loopback(port), keys(700, "")));
    const auto typed = console.ask(loopback(port), keys(700, "echo ok\r"));
    ASSERT_TRUE(typed);
    EXPECT_EQ(word(*typed, 2), 708) << "a console's keys still go in";
    EXPECT_TRUE(eventually([&] {
        const auto p = console.read_page(loopback(port));
        return p && page_has(*p, "ok") && page_has(*p, " Locked ");
    })) << "the view shows the screen beneath, with the notice";

    const auto unlocked = console.ask(loopback(port), unlock);
    ASSERT_TRUE(unlocked);
    EXPECT_FALSE(station::state_of((*unlocked)[station::state_at]).locked);
    EXPECT_TRUE(pane.wait_until([](const std::string& s) { return has_line(s, "ok") && has_line(s, "before"); }))
        << pane.screen();
    EXPECT_EQ(pane.screen().find("typed here"), std::string::npos) << "keys typed while locked went nowhere:\n"
                                                                   << pane.screen();
    EXPECT_EQ(pane.screen().find("Locked"), std::string::npos);
    const std::string log = f.read("log");
    EXPECT_NE(log.find("lock from console"), std::string::npos) << log;
    EXPECT_NE(log.find("unlock from console"), std::string::npos) << log;
}

TEST_F(AgentCommands, RefusalsSayTheirReason) {
    struct sample {
        const char* what;
        std::vector<std::string> source;
        bytes request;
        std::uint8_t reason;
    };
    const std::string long_line(61, 'x');
    const sample samples[] = {
        {"a message in a graphics mode", {"--demo", "--mode", "12"}, message(1, "hello"), station::reason_graphics_mode},
        {"a line too long", {"--demo"}, message(1, long_line), station::reason_malformed},
        {"nine lines", {"--demo"}, message(1, "1\n2\n3\n4\n5\n6\n7\n8\n9"), station::reason_malformed},
        {"a length that is not the text's", {"--demo"}, bytes{'M', 'A', 1, 0, 0, 0, 9, 0, 0, 0, 'h', 'i'}, station::reason_malformed},
        {"power off without its command", {"--demo"}, power_off, station::reason_not_enabled},
        {"an unlock with data", {"--demo"}, bytes{'U', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 1}, station::reason_malformed},
    };
    for (const sample& s : samples) {
        files f;
        session_console console;
        agent_process agent(agent_args(f, console, s.source));
        ASSERT_TRUE(agent.started()) << agent.errors();
        ASSERT_TRUE(console.open(agent.address())) << s.what;
        const auto reply = console.ask(agent.address(), s.request);
        ASSERT_TRUE(reply) << s.what;
        EXPECT_EQ((*reply)[0], '!') << s.what;
        EXPECT_EQ((*reply)[2], s.reason) << s.what;
        EXPECT_TRUE(eventually([&] { return agent.errors().find("refused") != std::string::npos; })) << s.what;
    }
}

TEST_F(AgentCommands, APowerOffIsAnsweredThenItsCommandRuns) {
    files f;
    session_console console;
    agent_process agent(agent_args(f, console, {"--poweroff-command", "echo off >> " + f.path("off"), "--demo"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    ASSERT_TRUE(console.open(agent.address()));
    const auto reply = console.ask(agent.address(), power_off);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[0], 'P');
    EXPECT_TRUE(eventually([&] { return f.read("off") == "off\n"; }));
    EXPECT_NE(agent.errors().find("power off from console"), std::string::npos) << agent.errors();
}

TEST_F(AgentCommands, ALockOutlivesItsConsoleAndEndsByItselfAtItsTimeLimit) {
    files f;
    agent_process* running = nullptr;
    std::optional<bytes> before;
    session_console first;
    agent_process agent(agent_args(f, first, {"--lock-limit", "2", "--screen", f.screen_file()}));
    running = &agent;
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client watcher;  // plain block reads: what anyone watching sees
    before = watcher.read_page(agent.address(), 0xB800, 4000);
    ASSERT_TRUE(before);
    {
        session_console console(first.identity());
        ASSERT_TRUE(console.open(agent.address()));
        const auto locked = console.ask(agent.address(), lock("Eyes to the front, please."));
        ASSERT_TRUE(locked);
        EXPECT_EQ((*locked)[0], 'L');
        EXPECT_TRUE(station::state_of((*locked)[station::state_at]).locked);
        EXPECT_EQ(word(*locked, station::lock_seconds_at), 2);
    }  // the console goes away
    const auto notice = watcher.read_page(agent.address(), 0xB800, 4000);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(page_has(*notice, " Locked ")) << "the lock is the station's, not the console's";
    EXPECT_TRUE(page_has(*notice, "Eyes to the front, please."));
    EXPECT_TRUE(eventually([&] { return watcher.read_page(running->address(), 0xB800, 4000) == before; },
                           std::chrono::seconds(10)))
        << "still locked after its time limit";
    EXPECT_NE(agent.errors().find("lock: ended by itself: its time limit (2 s) ran out"), std::string::npos) << agent.errors();
}

TEST_F(AgentCommands, NoCommandIsTakenOutsideASession) {
    files f;
    session_console console;
    agent_process agent(agent_args(f, console, {"--poweroff-command", "echo off >> " + f.path("off"), "--screen", f.screen_file()}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client plain;
    const auto before = plain.read_page(agent.address(), 0xB800, 4000);
    ASSERT_TRUE(before);
    for (const bytes& plaintext : {message(3, "forged"), lock("forged"), unlock, power_off}) {
        bytes packet = request_packet(agent.address(), plain.self(), 0);
        packet.resize(30);
        packet.insert(packet.end(), plaintext.begin(), plaintext.end());
        packet[2] = 0;
        packet[3] = static_cast<std::uint8_t>(packet.size());
        plain.send_raw(agent.address(), packet);
        EXPECT_FALSE(plain.receive_from_station(agent.address(), 300ms)) << "answered in the plain form: " << plaintext[0];
    }
    // A console whose key the station does not list never gets a session to ask in.
    session_console stranger;
    EXPECT_FALSE(stranger.open(agent.address()));
    // Everything sent before has been taken: a session's status now says nothing changed.
    ASSERT_TRUE(console.open(agent.address()));
    const auto now = console.ask(agent.address(), status);
    ASSERT_TRUE(now);
    EXPECT_EQ(station::state_of((*now)[station::state_at]), station::station_state{});
    EXPECT_EQ(plain.read_page(agent.address(), 0xB800, 4000), before);
    EXPECT_EQ(f.read("off"), "");
    EXPECT_EQ(agent.errors().find(" from console "), std::string::npos) << agent.errors();
}

TEST_F(AgentCommands, AStatusInASessionCarriesTheHardwareAddressGivenOrFoundOrNone) {
    struct sample {
        const char* what;
        std::vector<std::string> options;
        std::optional<std::string> reported;
    };
    const sample samples[] = {
        {"given", {"--hardware-address", "02:00:5E:00:53:01"}, "02:00:5e:00:53:01"},
        {"none", {"--hardware-address", "none"}, std::nullopt},
        {"loopback has none", {}, std::nullopt},
    };
    for (const sample& s : samples) {
        files f;
        session_console console;
        std::vector<std::string> more = s.options;
        more.push_back("--demo");
        agent_process agent(agent_args(f, console, more));
        ASSERT_TRUE(agent.started()) << agent.errors();
        ASSERT_TRUE(console.open(agent.address())) << s.what;
        const auto confirmation = station::status_extras_of(console.initiator().confirmation());
        const auto reply = console.ask(agent.address(), status);
        ASSERT_TRUE(reply) << s.what;
        const auto extras = station::status_extras_of(*reply);
        EXPECT_EQ(extras.hardware ? std::optional(station::hardware_address_text(*extras.hardware)) : std::nullopt, s.reported)
            << s.what;
        EXPECT_EQ(confirmation.hardware, extras.hardware) << "the confirmation is a status reply too: " << s.what;
    }
}

TEST_F(AgentCommands, AStationBoundToACardReportsThatCardsAddress) {
    std::string why;
    if (!test_support::enter_private_network({}, why) ||
        !test_support::add_network_card("kc0", "02:00:5e:00:53:07", "10.77.0.1/24", why))
        GTEST_SKIP() << why;
    files f;
    session_console console;
    agent_process agent(agent_args(f, console, {"--address", "10.77.0.1", "--demo"}));
    ASSERT_TRUE(agent.started()) << agent.errors();
    ASSERT_TRUE(console.open(agent.address())) << agent.errors();
    const auto extras = station::status_extras_of(console.initiator().confirmation());
    ASSERT_TRUE(extras.hardware);
    EXPECT_EQ(station::hardware_address_text(*extras.hardware), "02:00:5e:00:53:07");
}

}  // namespace
