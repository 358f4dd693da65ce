// Secure sessions in the real kestro-watch, in tmux, against real kestro-agent processes: `echo
// ok` typed into a shell station through a session, a console the station does not list told
// so on the tile, a station whose key changed refused with both fingerprints, and a station met
// for the first time recorded in the known stations.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

// Runs a program with extra environment; its standard output.
std::string output_of(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : env) ::putenv(::strdup(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(::strdup(a.c_str()));
        argv.push_back(nullptr);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

bool has_line(const std::string& screen, const std::string& text) {
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(' ');
        const auto last = line.find_last_not_of(' ');
        if (first != std::string::npos && line.substr(first, last - first + 1) == text) return true;
    }
    return false;
}

class Sessions : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-watch-sessions-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        identity = (dir / "console.id").string();
        const std::string said = output_of({bin_dir + "/kestro-watch", "--new-identity"}, {"KESTRO_IDENTITY=" + identity});
        std::ifstream pub(identity + ".pub");
        std::getline(pub, public_line);
        ASSERT_EQ(public_line.rfind("kestro-x25519 ", 0), 0u) << said;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string consoles_file(const std::string& line) const {
        const std::string p = (dir / "consoles").string();
        std::ofstream(p) << line << "\n";
        return p;
    }
    std::unique_ptr<testsupport::agent_process> shell_agent(const std::string& consoles) const {
        return std::make_unique<testsupport::agent_process>(std::vector<std::string>{
            bin_dir + "/kestro-agent", "--port", "0", "--station-key", (dir / "station.key").string(),
            "--authorised-consoles", consoles, "--control", "--", "/bin/sh"});
    }
    std::unique_ptr<tmux_session> watch(const std::string& address) {
        std::ofstream(dir / "room.men") << "Shell{" << address << "}\n";
        testsupport::session_options o;
        o.directory = dir;
        o.columns = 140;
        o.rows = 40;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"},
                         {"KESTRO_IDENTITY", identity},
                         {"KESTRO_KNOWN_STATIONS", (dir / "known").string()}};
        auto s = std::make_unique<tmux_session>(bin_dir + "/kestro-watch room.men", o);
        EXPECT_TRUE(s->wait_for_text("answering")) << s->screen();
        return s;
    }
    // "00000000:7F00000187E9" from an agent's "[00000000] [7F00000187E9]".
    static std::string known_name(const std::string& address) {
        return address.substr(1, 8) + ":" + address.substr(12, 12);
    }

    fs::path dir;
    std::string identity, public_line;
};

TEST_F(Sessions, EchoOkTypedIntoAShellStationThroughASessionAndTheStationRecorded) {
    auto agent = shell_agent(consoles_file(public_line));
    auto s = watch(agent->first_line());
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_for_text("Ctrl+] control")) << s->screen();
    ASSERT_TRUE(s->wait_for_text("#")) << s->screen();
    s->send_keys({"C-]"});
    ASSERT_TRUE(s->wait_for_text("IN CONTROL")) << s->screen();
    // The bottom line in control's own colour (bright white on magenta), which nothing else uses.
    const std::string coloured = s->screen_with_attributes();
    const std::size_t at = coloured.rfind("IN CONTROL");
    ASSERT_NE(at, std::string::npos);
    const std::size_t line_start = coloured.rfind('\n', at) + 1;
    const std::string before = coloured.substr(line_start, at - line_start);
    EXPECT_TRUE(before.find(";45m") != std::string::npos || before.find("[45m") != std::string::npos ||
                before.find("48;5;5m") != std::string::npos || before.find("48;2;170;0;170") != std::string::npos)
        << before;
    s->send_literal("echo ok");
    s->send_keys({"Enter"});
    EXPECT_TRUE(s->wait_until([](const std::string& t) { return has_line(t, "ok"); })) << s->screen();

    std::ifstream known(dir / "known");
    std::string line;
    ASSERT_TRUE(std::getline(known, line)) << "the station was not recorded";
    EXPECT_EQ(line.rfind(known_name(agent->first_line()) + " kestro-x25519 ", 0), 0u) << line;
}

TEST_F(Sessions, AConsoleNotListedIsToldOnTheTileAndCannotTakeControl) {
    auto agent = shell_agent(consoles_file("# nobody yet"));
    auto s = watch(agent->first_line());
    EXPECT_TRUE(s->wait_for_text("not authorised")) << s->screen();
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_for_text("#")) << s->screen();  // still watched, in the plain form
    EXPECT_NE(s->screen().find("not authorised"), std::string::npos) << s->screen();
}

TEST_F(Sessions, AStationWhoseKeyChangedIsRefusedWithBothFingerprints) {
    auto agent = shell_agent(consoles_file(public_line));
    // What this console knew of the station's address: another key.
    std::ofstream(dir / "known") << known_name(agent->first_line())
                                 << " kestro-x25519 AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";
    auto s = watch(agent->first_line());
    EXPECT_TRUE(s->wait_for_text("STATION KEY CHANGED")) << s->screen();
    s->send_keys({"Enter"});
    EXPECT_TRUE(s->wait_until([](const std::string& t) {
        return t.find("known SHA256:") != std::string::npos && t.find(", now SHA256:") != std::string::npos;
    })) << s->screen();
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Sessions, TheMarkedStationsAreLockedWrittenToAndUnlockedEachAfterOneConfirmation) {
    const std::string consoles = consoles_file(public_line);
    const auto screen_agent = [&](const char* key) {
        std::ofstream(dir / "screen.txt") << "A quiet screen\n";
        return std::make_unique<testsupport::agent_process>(std::vector<std::string>{
            bin_dir + "/kestro-agent", "--port", "0", "--station-key", (dir / key).string(), "--authorised-consoles", consoles,
            "--screen", (dir / "screen.txt").string()});
    };
    auto front = screen_agent("front.key");
    auto back = screen_agent("back.key");
    std::ofstream(dir / "room.men") << "Front{" << front->first_line() << "}\nBack{" << back->first_line() << "}\n";
    testsupport::session_options o;
    o.directory = dir;
    o.columns = 140;
    o.rows = 40;
    o.environment = {{"IPX_ADDRESS", "127.0.0.1"},
                     {"KESTRO_IDENTITY", identity},
                     {"KESTRO_KNOWN_STATIONS", (dir / "known").string()},
                     {"XDG_CONFIG_HOME", (dir / "config").string()}};
    tmux_session s(bin_dir + "/kestro-watch room.men", o);
    ASSERT_TRUE(s.wait_until([](const std::string& t) { return count_of(t, "answering  03h") == 2; })) << s.screen();

    s.send_keys({"m", "Right", "m", "L"});
    ASSERT_TRUE(s.wait_for_text("Lock the 2 marked stations? y locks all 2")) << s.screen();
    s.send_keys({"y"});
    EXPECT_TRUE(s.wait_for_text("the lock: 2 of 2 took it")) << s.screen();
    EXPECT_TRUE(s.wait_until([](const std::string& t) { return count_of(t, "answering, locked") == 2; })) << s.screen();

    EXPECT_TRUE(s.wait_until([](const std::string& t) { return count_of(t, " Locked ") == 2; })) << "the notice, seen\n" << s.screen();
    s.send_keys({"M"});
    ASSERT_TRUE(s.wait_for_text("Message to the 2 marked stations:")) << s.screen();
    s.send_literal("Hello");
    s.send_keys({"C-n"});
    s.send_literal("room");
    ASSERT_TRUE(s.wait_for_text("Hello / room")) << s.screen();
    s.send_keys({"Enter"});
    EXPECT_TRUE(s.wait_for_text("the message: 2 of 2 took it")) << s.screen();

    s.send_keys({"U", "y"});
    EXPECT_TRUE(s.wait_for_text("the unlock: 2 of 2 took it")) << s.screen();
    // The message kept while locked shows now.
    EXPECT_TRUE(s.wait_until([](const std::string& t) { return count_of(t, "message shown") == 2 && count_of(t, "locked") == 0; }))
        << s.screen();

    // Without marks a command goes to the selected station alone, named in the question.
    s.send_keys({"c", "P"});
    ASSERT_TRUE(s.wait_for_text("Switch off Back? y switches off")) << s.screen();
    s.send_keys({"y"});
    EXPECT_TRUE(s.wait_for_text("Back: refused: not enabled")) << s.screen();
    s.send_keys({"W"});
    ASSERT_TRUE(s.wait_for_text("Wake Back?")) << s.screen();
    s.send_keys({"n"});
    EXPECT_TRUE(s.wait_for_text("nothing done")) << s.screen();
}

}  // namespace
