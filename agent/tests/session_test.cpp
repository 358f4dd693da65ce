// The real kestro-agent and secure sessions on loopback: `echo ok` typed into a shell through a
// session while a wiretap keeps every datagram (it finds no typed key and no screen byte), the
// echo of keys that ask for their changes sent unasked before their reply, a
// recorded session with a reboot replayed into the same agent and after its restart (one
// reboot in all), an unlisted console refused and told, the station key made at first start,
// the refusals inside a session and what goes unanswered outside one, the memory served to
// block reads holding nothing of the station's secret or of what was typed, and the station
// key a service manager passes as a credential (read, never made or changed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "agent/tests/harness.hpp"
#include "auth/identity.hpp"
#include "ipx/packet.hpp"
#include "agent/tests/session_console.hpp"
#include "station/screen_changes.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/key_traces.hpp"

namespace {

using namespace agent_test;
using testsupport::eventually;
namespace fs = std::filesystem;
namespace ss = station::session;

class files {
public:
    files() {
        dir_ = fs::temp_directory_path() / ("kestro_session_" + std::to_string(::getpid()) + "_" + std::to_string(++made_));
        fs::create_directories(dir_);
    }
    ~files() { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::string authorising(const noise::key& console) const {
        const std::string p = path("consoles");
        std::ofstream(p) << "# the test's console\n" << auth::public_key_line(console, "test") << "\n";
        return p;
    }

private:
    fs::path dir_;
    static inline int made_ = 0;
};

bytes keys_request(std::uint16_t first, std::string_view text) {
    static const std::string_view scan_row = "qwertyuiop";
    bytes r{'K', 'A', static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8), 0, 0,
            static_cast<std::uint8_t>(text.size()), 0, 0, 0};
    for (char c : text) {
        std::uint8_t scan = 0x39;
        if (c == '\r') scan = 0x1C;
        if (const auto at = scan_row.find(c); at != std::string_view::npos) scan = static_cast<std::uint8_t>(0x10 + at);
        if (c == 'c') scan = 0x2E;
        if (c == 'h') scan = 0x23;
        if (c == 'k') scan = 0x25;
        r.push_back(scan);
        r.push_back(static_cast<std::uint8_t>(c));
    }
    return r;
}

bool contains(const bytes& haystack, const bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

bool has_line(const bytes& page, const std::string& line) {
    for (int row = 0; row < 25; ++row) {
        std::string text = text_of_row(page, row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text == line) return true;
    }
    return false;
}

class AgentSession : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(noise::start()); }
};

TEST_F(AgentSession, EchoOkTypedIntoAShellAndAWiretapFindsNoTypedKeyAndNoScreenByte) {
    files f;
    session_console console;
    agent_process agent({"--port", "0", "--station-key", f.path("station.key"), "--authorised-consoles",
                         f.authorising(console.identity().public_key), "--control", "--", "/bin/sh"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    ASSERT_TRUE(console.open(agent.address())) << agent.errors();

    const auto probe = console.ask(agent.address(), keys_request(700, ""));
    ASSERT_TRUE(probe);
    EXPECT_EQ((*probe)[0], 'K');
    EXPECT_EQ((*probe)[2] | (*probe)[3] << 8, 700);
    ASSERT_TRUE(eventually([&] {
        const auto p = console.read_page(agent.address());
        return p && text_of_row(*p, 0).find_first_not_of(' ') != std::string::npos;
    })) << "no prompt from the shell";
    const auto typed = console.ask(agent.address(), keys_request(700, "echo ok\r"));
    ASSERT_TRUE(typed);
    EXPECT_EQ((*typed)[2] | (*typed)[3] << 8, 708);
    // The same keys sent again (as after a lost acknowledgement, under a new counter) type nothing.
    const auto again = console.ask(agent.address(), keys_request(700, "echo ok\r"));
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[2] | (*again)[3] << 8, 708);
    bytes page;
    ASSERT_TRUE(eventually([&] {
        const auto p = console.read_page(agent.address());
        if (p) page = *p;
        return p && has_line(page, "ok");
    }));
    int command_lines = 0;
    for (int row = 0; row < 25; ++row) command_lines += text_of_row(page, row).find("echo ok") != std::string::npos;
    EXPECT_EQ(command_lines, 1) << "typed once";

    // The wiretap: no key pair as typed (scan and ASCII code) and no run of the screen's cells.
    const bytes request = keys_request(700, "echo ok\r");
    const bytes typed_pairs(request.begin() + 10, request.end());
    bytes screen_run;
    for (int row = 0; row < 25 && screen_run.empty(); ++row) {
        if (text_of_row(page, row).rfind("ok", 0) == 0) screen_run.assign(page.begin() + row * 160, page.begin() + row * 160 + 8);
    }
    ASSERT_EQ(screen_run.size(), 8u);
    for (const bytes& datagram : console.wiretap()) {
        for (std::size_t k = 0; k + 3 < typed_pairs.size(); k += 2)
            EXPECT_FALSE(contains(datagram, {typed_pairs[k], typed_pairs[k + 1], typed_pairs[k + 2], typed_pairs[k + 3]}))
                << "a typed key in clear";
        EXPECT_FALSE(contains(datagram, screen_run)) << "screen bytes in clear";
    }
}

// Keys that ask for their changes: the blocks the echo changed come unasked, and the keys'
// reply promises them; the blocks make the page a block read then finds. Keys that do not ask
// get a reply that promises nothing.
TEST_F(AgentSession, TheEchoOfKeysThatAskForItComesUnaskedBeforeTheirReply) {
    files f;
    session_console console;
    agent_process agent({"--port", "0", "--station-key", f.path("station.key"), "--authorised-consoles",
                         f.authorising(console.identity().public_key), "--control", "--", "/bin/sh"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    ASSERT_TRUE(console.open(agent.address())) << agent.errors();
    ASSERT_TRUE(console.ask(agent.address(), keys_request(100, "")));
    bytes page;
    ASSERT_TRUE(eventually([&] {
        const auto p = console.read_page(agent.address());
        if (p) page = *p;
        return p && text_of_row(page, 0).find_first_not_of(' ') != std::string::npos;
    })) << "no prompt from the shell";

    // What comes back for keys that ask, until their reply and a change have come. A shell that
    // echoes later than the station watches (a machine stalled for that long) costs another key.
    std::vector<bytes> changes;
    std::optional<bytes> reply;
    std::uint16_t next = 100;
    for (int attempt = 0; attempt < 3 && changes.empty(); ++attempt) {
        bytes asking = keys_request(next, "q");
        station::ask_for_changes(asking);
        console.send(agent.address(), console.initiator().seal_request(asking));
        ++next;
        reply.reset();
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while ((!reply || changes.empty()) && std::chrono::steady_clock::now() < deadline) {
            const auto got = console.receive(200ms);
            if (!got || got->size() < 30) continue;
            auto plain = console.initiator().open_reply(ss::bytes(*got).subspan(30));
            if (!plain) continue;
            if ((*plain)[0] == 'K') reply = *plain;
            else changes.push_back(*plain);
        }
    }
    ASSERT_TRUE(reply) << "no reply to the keys";
    EXPECT_EQ((*reply)[2] | (*reply)[3] << 8, next);
    EXPECT_GT(station::changes_promised(*reply).count(), 0);
    ASSERT_FALSE(changes.empty()) << "the echo came with no change sent unasked";
    for (const bytes& c : changes) {
        const auto block = station::read_changed_block(c);
        ASSERT_TRUE(block) << "only changed blocks come unasked";
        EXPECT_EQ(block->segment, 0xB800);
        std::copy(block->bytes.begin(), block->bytes.end(), page.begin() + block->offset);
    }
    const auto read = console.read_page(agent.address());
    ASSERT_TRUE(read);
    EXPECT_EQ(text_of_row(page, 0), text_of_row(*read, 0)) << "the changes make the page a read finds";
    EXPECT_NE(text_of_row(page, 0).find('q'), std::string::npos);

    const auto plain = console.ask(agent.address(), keys_request(next, "q"));
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)[0], 'K');
    EXPECT_EQ(station::changes_promised(*plain).count(), 0) << "a console that did not ask is promised nothing";
}

TEST_F(AgentSession, ARecordedRebootReplayedIntoTheAgentAndAfterItsRestartRebootsOnce) {
    files f;
    session_console console;
    const std::string marks = f.path("reboots");
    const std::vector<std::string> args = {"--port", "0", "--station-key", f.path("station.key"), "--authorised-consoles",
                                           f.authorising(console.identity().public_key), "--reboot-command",
                                           "echo rebooted >> " + marks, "--demo"};
    auto count = [&] {
        std::ifstream in(marks);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    };
    auto reboots_told = [](const agent_process& a) {
        const std::string e = a.errors();
        int n = 0;
        for (auto at = e.find(" reboot from console "); at != std::string::npos; at = e.find(" reboot from console ", at + 1)) ++n;
        return n;
    };
    {
        agent_process agent(args);
        ASSERT_TRUE(agent.started()) << agent.errors();
        ASSERT_TRUE(console.open(agent.address()));
        const auto reply = console.ask(agent.address(), {'0', 'A', 0, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)[0], '0');
        ASSERT_TRUE(eventually([&] { return count() == 1; }));
        // Replayed into the same agent: every datagram of the session, again, from the
        // console's own socket.
        const std::vector<bytes> recording = console.wiretap();
        for (const bytes& d : recording) console.send(agent.address(), ss::bytes(d).subspan(30));
        // A live request after them: the agent has taken everything sent before it.
        ASSERT_TRUE(console.ask(agent.address(), {'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(reboots_told(agent), 1) << agent.errors();
        agent.finish(SIGTERM);
    }
    agent_process restarted(args);
    ASSERT_TRUE(restarted.started()) << restarted.errors();
    const std::vector<bytes> recording = console.wiretap();
    for (const bytes& d : recording) console.send(restarted.address(), ss::bytes(d).subspan(30));
    session_console live(console.identity());
    ASSERT_TRUE(live.open(restarted.address()));
    ASSERT_TRUE(live.ask(restarted.address(), {'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reboots_told(restarted), 0) << restarted.errors();
    EXPECT_EQ(count(), 1) << "a recorded reboot reboots at most once";
}

TEST_F(AgentSession, AConsoleNotListedIsRefusedToldAndLoggedAndTheStationKeyIsKept) {
    files f;
    session_console stranger;
    const std::vector<std::string> args = {"--port", "0", "--station-key", f.path("station.key"), "--authorised-consoles",
                                           f.authorising(noise::generate_key_pair().public_key), "--control", "--demo"};
    std::string fingerprint;
    {
        agent_process agent(args);
        ASSERT_TRUE(agent.started()) << agent.errors();
        EXPECT_FALSE(stranger.open(agent.address()));
        EXPECT_EQ(stranger.initiator().why(), ss::initiator::failure::not_authorised);
        EXPECT_TRUE(eventually([&] { return agent.errors().find("not among the authorised consoles") != std::string::npos; }))
            << agent.errors();
        EXPECT_NE(agent.errors().find("made a new station key"), std::string::npos) << agent.errors();
        const auto at = agent.errors().find("station key SHA256:");
        ASSERT_NE(at, std::string::npos) << agent.errors();
        fingerprint = agent.errors().substr(at, 19 + 43);
        ASSERT_TRUE(stranger.initiator().station_key());
        EXPECT_EQ(fingerprint, "station key " + auth::fingerprint(*stranger.initiator().station_key()));
    }
    agent_process again(args);
    ASSERT_TRUE(again.started()) << again.errors();
    EXPECT_EQ(again.errors().find("made a new station key"), std::string::npos) << "made once";
    EXPECT_NE(again.errors().find(fingerprint), std::string::npos) << again.errors();
}

// A service's station key comes as its credential: $CREDENTIALS_DIRECTORY/station.key, left by
// the service manager readable by the service (owned by root, its mode as an ACL grants it), is
// the key the agent takes sessions with when no --station-key is given; it is only read, and a
// credential that is no key ends the agent with the reason. --new-station-key makes the pair the
// credential is loaded from, once.
TEST_F(AgentSession, TheStationKeyComesAsTheServicesCredential) {
    files f;
    const std::string made = f.path("credstore.key");
    agent_process writer({"--new-station-key", made}, false);
    ASSERT_EQ(writer.finish(), 0) << writer.errors();
    std::string error;
    const auto pair = auth::load_identity(made, error);
    ASSERT_TRUE(pair) << error;
    EXPECT_NE(writer.output().find(auth::fingerprint(pair->public_key)), std::string::npos) << writer.output();
    EXPECT_TRUE(fs::exists(made + ".pub"));
    agent_process again({"--new-station-key", made}, false);
    EXPECT_EQ(again.finish(), 1);
    EXPECT_NE(again.errors().find("already exists"), std::string::npos) << again.errors();

    const fs::path credentials = f.path("credentials");
    fs::create_directories(credentials);
    const fs::path credential = credentials / "station.key";
    fs::copy_file(made, credential);
    ASSERT_EQ(::chmod(credential.c_str(), 0440), 0);
    ::setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);
    struct unset {
        ~unset() { ::unsetenv("CREDENTIALS_DIRECTORY"); }
    } unset_at_end;
    session_console console;
    {
        agent_process agent({"--port", "0", "--authorised-consoles", f.authorising(console.identity().public_key), "--demo"});
        ASSERT_TRUE(agent.started()) << agent.errors();
        ASSERT_TRUE(console.open(agent.address())) << agent.errors();
        ASSERT_TRUE(console.initiator().station_key());
        EXPECT_EQ(*console.initiator().station_key(), pair->public_key);
        EXPECT_NE(agent.errors().find("the service's credential station.key"), std::string::npos) << agent.errors();
        EXPECT_EQ(agent.errors().find("made a new station key"), std::string::npos) << agent.errors();
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(credentials), fs::directory_iterator{}), 1) << "only read";

    std::ofstream(credential, std::ios::trunc) << "not a key\n";
    agent_process refused({"--port", "0", "--demo"}, false);
    EXPECT_EQ(refused.finish(), 2);
    EXPECT_NE(refused.errors().find("is not a Kestro private key"), std::string::npos) << refused.errors();
}

// Inside a session each request the agent cannot carry out is refused with its reason; outside
// one, keys and sessions go unanswered.
TEST_F(AgentSession, RefusalsInsideASessionAndNothingOutsideOne) {
    files f;
    session_console console;
    const std::string consoles = f.authorising(console.identity().public_key);
    const std::string station_key = f.path("station.key");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bytes request;
        std::uint8_t reason;
    } cases[] = {
        {"keys_without_control", {"--demo"}, keys_request(1, "q"), 1},
        {"keys_where_none_can_go", {"--control", "--demo"}, keys_request(1, "q"), 2},
        {"reboot_without_a_command", {"--demo"}, {'0', 'A', 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"an_unknown_command", {"--demo"}, {'Z', 'A', 0, 0, 0, 0, 0, 0, 0, 0}, 4},
        {"a_block_read_of_another_size", {"--demo"}, {'1', 'A', 0, 0, 0x00, 0xB8, 0x10, 0, 0, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--port", "0", "--station-key", station_key, "--authorised-consoles", consoles};
        args.insert(args.end(), c.options.begin(), c.options.end());
        agent_process agent(args);
        ASSERT_TRUE(agent.started()) << agent.errors();
        session_console in_session(console.identity());
        ASSERT_TRUE(in_session.open(agent.address()));
        const auto reply = in_session.ask(agent.address(), c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)[0], station::command_refused);
        EXPECT_EQ((*reply)[2], c.reason);
    }

    agent_process plain_only({"--port", "0", "--demo"});
    agent_process with_sessions({"--port", "0", "--station-key", station_key, "--authorised-consoles", consoles,
                                 "--control", "--", "/bin/sh"});
    ASSERT_TRUE(plain_only.started() && with_sessions.started()) << plain_only.errors() << with_sessions.errors();
    // A key request in the plain form: nothing typed, nothing sent back, a line in the log.
    console.client().request(with_sessions.address(), station::command_keys);
    EXPECT_FALSE(console.client().receive_from_station(with_sessions.address(), 300ms));
    EXPECT_TRUE(eventually([&] {
        return with_sessions.errors().find("keys are taken only inside a secure session") != std::string::npos;
    })) << with_sessions.errors();
    // An agent without a station key answers no handshake.
    console.send(plain_only.address(), console.initiator().start(now()));
    EXPECT_FALSE(console.client().receive_from_station(plain_only.address(), 300ms));
    // A session's message sent again from another socket (a forged source): dropped.
    ASSERT_TRUE(console.open(with_sessions.address()));
    const bytes sealed = [&] {
        bytes p = request_packet(with_sessions.address(), console.client().self(), 0);
        p.resize(30);
        const auto t = console.initiator().seal_request(bytes{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0});
        p.insert(p.end(), t.begin(), t.end());
        ipx::packet::put16(p, ipx::packet::length, static_cast<std::uint16_t>(p.size()));
        return p;
    }();
    console_client forger;
    forger.send_raw(with_sessions.address(), sealed);
    EXPECT_FALSE(forger.receive_from_station(with_sessions.address(), 300ms));
    EXPECT_FALSE(console.client().receive_from_station(with_sessions.address(), 300ms))
        << "answered a message from another source";
}

// The memory the agent serves to plain block reads, read whole (the first megabyte and what
// FFFF:xxxx wraps to) after keys were typed through a session: it holds nothing of the
// station's secret, nor of the key request as it was before it was sealed.
TEST_F(AgentSession, TheMemoryServedToBlockReadsHoldsNoSecret) {
    files f;
    session_console console;
    agent_process agent({"--port", "0", "--station-key", f.path("station.key"), "--authorised-consoles",
                         f.authorising(console.identity().public_key), "--control", "--", "/bin/sh"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    ASSERT_TRUE(console.open(agent.address()));
    const bytes typed = keys_request(40, "echo secret\r");
    ASSERT_TRUE(console.ask(agent.address(), typed));
    std::string error;
    const auto station = auth::load_identity(f.path("station.key"), error);
    ASSERT_TRUE(station) << error;

    // Paced under the agent's answer budget for one station (2,000 a second after a burst).
    const auto start = std::chrono::steady_clock::now();
    int reads = 0;
    const auto read = [&](std::uint16_t segment, std::uint16_t offset) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(600) * reads++);
        return console.client().read_block(agent.address(), segment, offset);
    };
    bytes memory;
    for (std::uint32_t linear = 0; linear < 0x100000; linear += 512) {
        const auto block = read(static_cast<std::uint16_t>(linear >> 4), 0);
        ASSERT_TRUE(block) << "no answer at " << linear;
        memory.insert(memory.end(), block->begin() + 40, block->end());
    }
    for (std::uint32_t offset = 0; offset < 0x10000; offset += 512) {
        const auto block = read(0xFFFF, static_cast<std::uint16_t>(offset));
        ASSERT_TRUE(block);
        memory.insert(memory.end(), block->begin() + 40, block->end());
    }
    const std::vector<test_support::secret> secrets = {
        {"the station's secret", {station->secret.begin(), station->secret.end()}},
        {"the key request before it was sealed", typed},
    };
    EXPECT_EQ(test_support::describe(test_support::find_traces(memory, secrets)), "");
}

}  // namespace
