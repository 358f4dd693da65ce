// The real kestro-agent and signed requests on loopback: typing into a shell in a
// pseudo-terminal, each refused case seen on the wire (no key, the wrong key, a replayed request,
// a forged source, control not enabled, a counter gone backwards, unsigned requests under
// --require-key), reboots, and key requests refused with a reason in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include "agent/tests/harness.hpp"
#include "station/counter.hpp"
#include "auth/key_file.hpp"
#include "station/signed_form.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/key_traces.hpp"

namespace {

using namespace agent_test;
using testsupport::eventually;
namespace fs = std::filesystem;

// A key file in a directory of the test's own.
class key_dir {
public:
    key_dir() {
        dir_ = fs::temp_directory_path() / ("kestro_control_" + std::to_string(::getpid()) + "_" + std::to_string(++made_));
        fs::create_directories(dir_);
    }
    ~key_dir() { fs::remove_all(dir_); }
    std::string new_key(const char* name) const {
        std::string error;
        const std::string p = (dir_ / name).string();
        EXPECT_TRUE(auth::write_new_key(p, error)) << error;
        return p;
    }
    fs::path path(const char* name) const { return dir_ / name; }

private:
    fs::path dir_;
    static inline int made_ = 0;
};

auth::key key_in(const std::string& path) {
    std::string error;
    const auto k = auth::load_key(path, error);
    EXPECT_TRUE(k) << error;
    return k.value_or(auth::key{});
}

// A console that signs: its requests carry its own counter and are signed as coming from the
// address the agent sees (this socket on 127.0.0.1, IPX socket 87EAh).
class signing_console {
public:
    explicit signing_console(auth::key k) : key_(k) {}
    const console_client& client() const { return client_; }
    station::socket_address self_address() const {
        station::socket_address a{};
        const node n = client_.self();
        std::copy(n.begin(), n.end(), a.begin() + 4);
        a[10] = 0x87, a[11] = 0xEA;
        return a;
    }

    // The packet of a signed request; `counter` 0 takes the next of this console's own.
    bytes packet(const node& to, std::uint8_t command, std::array<std::uint8_t, 8> fields = {},
                 const std::vector<station::key_press>& keys = {}, std::uint64_t counter = 0) {
        bytes p = request_packet(to, client_.self(), command);
        p.resize(station::largest_signed_request);
        p[31] = station::signed_marker;
        std::copy(fields.begin(), fields.end(), p.begin() + 32);
        if (command == station::command_keys) {
            p[36] = static_cast<std::uint8_t>(keys.size()), p[37] = 0;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                p[48 + 2 * i] = keys[i].scan;
                p[49 + 2 * i] = keys[i].ascii;
            }
        }
        last_counter_ = counter ? counter : counters_.next();
        p.resize(station::sign_request(p, 2 * keys.size(), key_, self_address(), last_counter_));
        return p;
    }
    std::uint64_t last_counter() const { return last_counter_; }

    // Sends and waits for a reply carrying this request's counter with a valid tag.
    std::optional<bytes> ask(const node& to, const bytes& request, std::chrono::milliseconds wait = 1000ms) {
        client_.send_raw(to, request);
        const std::size_t data = station::reply_data_size(request[30]);
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            const auto r = client_.receive(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
            if (!r) break;
            const std::size_t size = (*r)[30] == station::command_refused ? 0 : data;
            if (station::reply_valid(*r, size, key_, last_counter_)) return r;
        }
        return std::nullopt;
    }
    std::optional<bytes> ask(const node& to, std::uint8_t command, std::array<std::uint8_t, 8> fields = {},
                             const std::vector<station::key_press>& keys = {}) {
        return ask(to, packet(to, command, fields, keys));
    }

    std::optional<bytes> read_page(const node& to) {
        bytes page;
        for (std::uint16_t offset = 0; offset < 4096; offset += 512) {
            const auto r = ask(to, station::command_block_read,
                               {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8), 0x00, 0xB8,
                                0x00, 0x02, 0, 0});
            if (!r) return std::nullopt;
            page.insert(page.end(), r->begin() + 40, r->begin() + 552);
        }
        return page;
    }

private:
    console_client client_;
    auth::key key_;
    station::counter_source counters_;
    std::uint64_t last_counter_ = 0;
};

std::array<std::uint8_t, 8> sequence_field(std::uint16_t first) {
    return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8), 0, 0, 0, 0, 0, 0};
}

std::vector<station::key_press> typed(std::string_view text) {
    static const std::string_view scan_row = "qwertyuiop";  // enough scan codes for the tests' words
    std::vector<station::key_press> out;
    for (char c : text) {
        std::uint8_t scan = 0x39;  // space
        if (c == '\r') scan = 0x1C;
        if (const auto at = scan_row.find(c); at != std::string_view::npos) scan = static_cast<std::uint8_t>(0x10 + at);
        out.push_back({scan, static_cast<std::uint8_t>(c)});
    }
    return out;
}

bool page_has_line(const bytes& page, const std::string& line) {
    for (int row = 0; row < 25; ++row) {
        std::string text = text_of_row(page, row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text == line) return true;
    }
    return false;
}

std::uint16_t acked(const bytes& reply) { return static_cast<std::uint16_t>(reply[32] | reply[33] << 8); }

TEST(Control, TypingIntoAShellShowsItsAnswer) {
    key_dir keys;
    const std::string key = keys.new_key("station.key");
    agent_process agent({"--port", "0", "--key", key, "--control", "--", "/bin/sh"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    signing_console console(key_in(key));

    // Control first: the probe is acknowledged with the sequence it carried.
    const auto probe = console.ask(agent.address(), station::command_keys, sequence_field(700));
    ASSERT_TRUE(probe) << agent.errors();
    EXPECT_EQ((*probe)[30], 'K');
    EXPECT_EQ(acked(*probe), 700);

    // Typed once the shell has shown its prompt, as a person would (keys typed before that are
    // echoed by the terminal ahead of the prompt, which is right but harder to read back).
    ASSERT_TRUE(eventually([&] {
        const auto p = console.read_page(agent.address());
        return p && !text_of_row(*p, 0).empty() && text_of_row(*p, 0).find_first_not_of(' ') != std::string::npos;
    })) << "no prompt from the shell";
    const auto keys_typed = typed("echo ok\r");
    const auto reply = console.ask(agent.address(), station::command_keys, sequence_field(700), keys_typed);
    ASSERT_TRUE(reply);
    EXPECT_EQ(acked(*reply), 700 + keys_typed.size());
    // The same request sent again (as after a lost acknowledgement) types nothing twice.
    const auto again = console.ask(agent.address(), station::command_keys, sequence_field(700), keys_typed);
    ASSERT_TRUE(again);
    EXPECT_EQ(acked(*again), 700 + keys_typed.size());

    bytes page;
    EXPECT_TRUE(eventually([&] {
        const auto p = console.read_page(agent.address());
        if (p) page = *p;
        return p && page_has_line(page, "ok");
    })) << "screen:\n" << [&] { std::string s; for (int r = 0; r < 25; ++r) s += text_of_row(page, r) + "\n"; return s; }();
    // Typed once: one command line, one answer.
    int echo_lines = 0;
    for (int row = 0; row < 25; ++row) echo_lines += text_of_row(page, row).find("echo ok") != std::string::npos;
    EXPECT_EQ(echo_lines, 1);
}

TEST(Control, RefusedOnTheWire) {
    key_dir keys;
    const std::string key = keys.new_key("station.key"), other = keys.new_key("other.key");
    agent_process with_key({"--port", "0", "--key", key, "--", "/bin/sh"});
    agent_process without_key({"--port", "0", "--demo"});
    ASSERT_TRUE(with_key.started() && without_key.started()) << with_key.errors() << without_key.errors();
    const node agent = with_key.address();

    signing_console right(key_in(key)), wrong(key_in(other));
    ASSERT_TRUE(right.ask(agent, station::command_status)) << "a signed status request is answered";

    // Each case: a request that must bring no reply at all.
    struct silent {
        const char* what;
        node to;
        bytes packet;
        const console_client* from;
    };
    const bytes recorded = right.packet(agent, station::command_status);
    ASSERT_TRUE(right.ask(agent, recorded));
    const std::uint64_t newest = right.last_counter();
    signing_console forger(key_in(key));
    // A request signed as coming from `right`, sent from another socket (a forged source).
    const bytes forged = [&] {
        bytes p = right.packet(agent, station::command_status);
        return p;
    }();
    const std::vector<silent> cases = {
        {"no key on the agent", without_key.address(), right.packet(without_key.address(), station::command_status),
         &right.client()},
        {"the wrong key", agent, wrong.packet(agent, station::command_status), &wrong.client()},
        {"a replayed request", agent, recorded, &right.client()},
        {"a forged source", agent, forged, &forger.client()},
        {"a counter gone backwards", agent, right.packet(agent, station::command_status, {}, {}, newest - 1000),
         &right.client()},
    };
    for (const auto& c : cases) {
        c.from->drain();
        c.from->send_raw(c.to, c.packet);
        EXPECT_FALSE(c.from->receive(300ms)) << c.what;
    }
    // After all that the right console is still served, and the log says why each was refused.
    EXPECT_TRUE(right.ask(agent, station::command_status));
    EXPECT_TRUE(eventually([&] {
        const std::string log = with_key.errors();
        return log.find("wrong tag") != std::string::npos && log.find("counter is not above") != std::string::npos;
    })) << with_key.errors();
    EXPECT_TRUE(eventually([&] { return without_key.errors().find("has no key") != std::string::npos; }))
        << without_key.errors();

    // Control not enabled: a signed refusal with reason 1, and a line in the log.
    const auto refused = right.ask(agent, station::command_keys, sequence_field(1));
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[30], station::command_refused);
    EXPECT_EQ((*refused)[32], static_cast<std::uint8_t>(station::refusal::control_not_enabled));
    EXPECT_TRUE(eventually([&] { return with_key.errors().find("control is not enabled") != std::string::npos; }));
}

TEST(Control, ARequestSignedForOneStationIsRefusedByAnother) {
    // Both stations hold the same key, as every station of a room does.
    key_dir keys;
    const std::string key = keys.new_key("room.key");
    agent_process a({"--port", "0", "--key", key, "--", "/bin/sh"});
    agent_process b({"--port", "0", "--key", key, "--", "/bin/sh"});
    ASSERT_TRUE(a.started() && b.started()) << a.errors() << b.errors();
    signing_console console(key_in(key));

    // Recorded on its way to A and replayed to B: B has never seen this counter, and the tag is
    // right, but the request names A.
    for (const std::uint8_t command : {station::command_status, station::command_block_read}) {
        SCOPED_TRACE(command);
        const bytes for_a = console.packet(a.address(), command, {0, 0, 0x00, 0xB8, 0x00, 0x02, 0, 0});
        console.client().drain();
        console.client().send_raw(b.address(), for_a);
        EXPECT_FALSE(console.client().receive(300ms)) << "B answered a request addressed to A";
        // The same request is genuine where it was meant to go.
        EXPECT_TRUE(console.ask(a.address(), for_a));
    }
    EXPECT_TRUE(eventually([&] { return b.errors().find("not this station") != std::string::npos; })) << b.errors();
    EXPECT_EQ(a.errors().find("not this station"), std::string::npos) << a.errors();
    // B still serves requests addressed to it.
    EXPECT_TRUE(console.ask(b.address(), station::command_status));
}

TEST(Control, KeysRefusedWhereTheyCannotGoAndUnsignedOnesAlways) {
    key_dir keys;
    const std::string key = keys.new_key("station.key");
    agent_process demo({"--port", "0", "--key", key, "--control", "--demo"});
    ASSERT_TRUE(demo.started()) << demo.errors();
    signing_console console(key_in(key));
    const auto refused = console.ask(demo.address(), station::command_keys, sequence_field(1));
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[30], station::command_refused);
    EXPECT_EQ((*refused)[32], static_cast<std::uint8_t>(station::refusal::keys_not_possible));
    EXPECT_NE(demo.errors().find("control of this screen source is not available"), std::string::npos) << demo.errors();

    // An unsigned key request: no reply, and a reason in the log.
    console.client().request(demo.address(), 'K');
    EXPECT_FALSE(console.client().receive(300ms));
    EXPECT_TRUE(eventually([&] { return demo.errors().find("it is not signed") != std::string::npos; }))
        << demo.errors();
}

TEST(Control, RequireKeyRefusesEveryUnsignedRequest) {
    key_dir keys;
    const std::string key = keys.new_key("station.key");
    agent_process agent({"--port", "0", "--key", key, "--require-key", "--demo"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    signing_console console(key_in(key));
    EXPECT_FALSE(console.client().ask(agent.address(), '3'));
    EXPECT_FALSE(console.client().read_block(agent.address(), 0xB800, 0));
    EXPECT_TRUE(console.ask(agent.address(), station::command_status));
    const auto block = console.ask(agent.address(), station::command_block_read, {0, 0, 0x00, 0xB8, 0x00, 0x02, 0, 0});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 592u);
    EXPECT_TRUE(eventually([&] { return agent.errors().find("--require-key") != std::string::npos; }));
}

TEST(Control, RebootRunsTheCommandOnlyWhenSignedAndGiven) {
    key_dir keys;
    const std::string key = keys.new_key("station.key");
    const fs::path mark = keys.path("rebooted");
    agent_process agent({"--port", "0", "--key", key, "--reboot-command", "touch " + mark.string(), "--demo"});
    agent_process no_command({"--port", "0", "--key", key, "--demo"});
    ASSERT_TRUE(agent.started() && no_command.started()) << agent.errors() << no_command.errors();
    signing_console console(key_in(key));

    // Unsigned: logged and ignored.
    console.client().request(agent.address(), '0');
    EXPECT_FALSE(console.client().receive(300ms));
    // Signed, to an agent without a command: refused with reason 1.
    const auto refused = console.ask(no_command.address(), station::command_reboot);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[30], station::command_refused);
    EXPECT_EQ((*refused)[32], 1);
    EXPECT_FALSE(fs::exists(mark));

    // Signed, with a command: answered first, then the command runs.
    const auto done = console.ask(agent.address(), station::command_reboot);
    ASSERT_TRUE(done);
    EXPECT_EQ((*done)[30], station::command_reboot);
    EXPECT_TRUE(eventually([&] { return fs::exists(mark); }));
}

TEST(Control, NewKeyAndRefusedKeyFiles) {
    key_dir keys;
    const fs::path made = keys.path("made.key");
    agent_process writer({"--new-key", made.string()}, false);
    ASSERT_EQ(writer.finish(0), 0) << writer.errors();
    struct stat st{};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    agent_process again({"--new-key", made.string()}, false);
    EXPECT_EQ(again.finish(0), 1);
    EXPECT_NE(again.errors().find("already exists"), std::string::npos);

    ::chmod(made.c_str(), 0644);
    agent_process open_key({"--port", "0", "--key", made.string(), "--demo"}, false);
    EXPECT_EQ(open_key.finish(0), 1);
    EXPECT_NE(open_key.errors().find("group or others"), std::string::npos) << open_key.errors();
}

}  // namespace

namespace {

// Forged key requests (signed with another key) from another socket, 20,000 a second, while the
// console types and reads the screen: every one of its requests is answered, and the log stays a
// line a second.
TEST(Control, ForgedKeyFloodLeavesTheConsoleServed) {
    key_dir keys;
    const std::string key = keys.new_key("station.key"), other = keys.new_key("other.key");
    agent_process agent({"--port", "0", "--key", key, "--control", "--", "/bin/sh"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    signing_console console(key_in(key));
    ASSERT_TRUE(console.ask(agent.address(), station::command_keys, sequence_field(0)));

    std::atomic<bool> stop{false};
    std::atomic<unsigned long> sent{0};
    std::thread flood([&] {
        signing_console forger(key_in(other));
        const bytes p = forger.packet(agent.address(), station::command_keys, sequence_field(0), typed("rm x\r"));
        // 20,000 a second, a hundred times what a typing console sends, paced so that what is
        // measured is the agent's handling and not the kernel's socket buffer overflowing.
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + 10s;  // bounded whatever happens
        while (!stop && std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 200; ++i) forger.client().send_raw(agent.address(), p);
            sent += 200;
            std::this_thread::sleep_until(start + std::chrono::microseconds(50) * sent.load());
        }
    });
    ASSERT_TRUE(eventually([&] { return sent > 1000; })) << "the flood did not start";
    // A datagram the kernel drops under the flood is asked again, as a console's next pass does
    // (a new request, a new counter); what must not happen is a console left unanswered.
    int answered = 0, asked = 0, asked_again = 0;
    auto with_retry = [&](auto ask_once) {
        ++asked;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) ++asked_again;
            if (ask_once()) {
                ++answered;
                return;
            }
        }
    };
    const auto typing_start = std::chrono::steady_clock::now();
    for (std::uint16_t i = 0; i < 20000 && (i < 100 || std::chrono::steady_clock::now() - typing_start < 1s); ++i) {
        with_retry([&] {
            return console.ask(agent.address(), console.packet(agent.address(), station::command_keys, sequence_field(i),
                                                               typed("q")), 300ms).has_value();
        });
        with_retry([&] { return console.read_page(agent.address()).has_value(); });
    }
    stop = true;
    flood.join();
    EXPECT_EQ(answered, asked) << sent << " forged requests sent";
    EXPECT_LE(asked_again, asked / 10) << "requests lost under the flood";
    EXPECT_GT(sent.load(), 15000u) << "a second of the flood at least";
    int lines = 0;
    const std::string log = agent.errors();
    for (std::size_t at = log.find("wrong tag"); at != std::string::npos; at = log.find("wrong tag", at + 1)) ++lines;
    EXPECT_LE(lines, 12) << log;
}

// The memory an agent with a key serves to plain block reads, whatever it shows: read whole (the
// first megabyte and what FFFF:xxxx wraps to) after signed traffic, it holds nothing of the key,
// its HMAC pads and states, or the right tag of a request refused for a wrong one.
struct ServedSource {
    std::string name;
    std::vector<std::string> args;  // after --key FILE
    bool types = false;             // key requests reach a program
};

void PrintTo(const ServedSource& source, std::ostream* out) { *out << source.name; }

class ServedMemory : public ::testing::TestWithParam<ServedSource> {};

TEST_P(ServedMemory, HoldsNoTraceOfTheKey) {
    const ServedSource& source = GetParam();
    if (source.name == "virtual_console" && ::access("/dev/vcsa1", R_OK) != 0)
        GTEST_SKIP() << "no readable /dev/vcsa1 on this machine";
    key_dir keys;
    const std::string key = keys.new_key("station.key");
    std::ofstream(keys.path("screen.txt")) << "A screen from a file\n";
    std::vector<std::string> args = {"--port", "0", "--key", key};
    for (const auto& a : source.args) args.push_back(a == "SCREEN" ? keys.path("screen.txt").string() : a);
    agent_process agent(args);
    ASSERT_TRUE(agent.started()) << agent.errors();
    signing_console console(key_in(key));
    const node to = agent.address();

    const auto status = console.ask(to, station::command_status);
    ASSERT_TRUE(status);
    ASSERT_TRUE(console.ask(to, station::command_keys, sequence_field(10)));
    if (source.types) {
        ASSERT_TRUE(console.ask(to, station::command_keys, sequence_field(10), typed("echo\r")));
    }
    bytes refused = console.packet(to, station::command_status);
    const bytes right_tag(refused.end() - 32, refused.end());
    refused.back() ^= 1;
    console.client().send_raw(to, refused);
    EXPECT_FALSE(console.client().receive(200ms)) << "answered a request with a wrong tag";

    // Paced under the agent's answer budget for one station (2,000 a second after a burst).
    const auto start = std::chrono::steady_clock::now();
    int reads = 0;
    const auto read = [&](std::uint16_t segment, std::uint16_t offset) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(600) * reads++);
        return console.client().read_block(to, segment, offset);
    };
    bytes memory, wrapped;
    for (std::uint32_t linear = 0; linear < 0x100000; linear += 512) {
        const auto block = read(static_cast<std::uint16_t>(linear >> 4), 0);
        ASSERT_TRUE(block) << "no answer at " << linear;
        memory.insert(memory.end(), block->begin() + 40, block->end());
    }
    for (std::uint32_t offset = 0; offset < 0x10000; offset += 512) {
        const auto block = read(0xFFFF, static_cast<std::uint16_t>(offset));
        ASSERT_TRUE(block);
        wrapped.insert(wrapped.end(), block->begin() + 40, block->end());
    }
    EXPECT_EQ(memory[0x449], reply_mode(*status)) << "the sweep did not read the BIOS data area where it lies";
    auto secrets = test_support::traces_of(key_in(key));
    secrets.push_back({"the right tag of the refused request", right_tag});
    EXPECT_EQ(test_support::describe(test_support::find_traces(memory, secrets)), "");
    EXPECT_EQ(test_support::describe(test_support::find_traces(wrapped, secrets)), "") << "in what FFFF:xxxx reaches";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ServedMemory,
    ::testing::Values(ServedSource{"demo", {"--control", "--demo"}}, ServedSource{"screen_file", {"--screen", "SCREEN"}},
                      ServedSource{"program_in_a_pty", {"--control", "--", "/bin/sh"}, true},
                      ServedSource{"virtual_console", {"--vcsa", "/dev/vcsa1"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace

