// Control in the real kestro-watch, in tmux, against real kestro-agent processes running shells in
// pseudo-terminals, inside secure sessions: taking control in the full view and typing `echo ok`,
// giving it back, the refusals shown, typing into three marked stations of which one is silent,
// and reboots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"
#include "tests/support/screen_text.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::has_line;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

// kestro-agent on a free port, ready once it has printed its address line.
class agent_process {
public:
    explicit agent_process(const std::vector<std::string>& options) : process_(arguments(options)) {}
    const std::string& address() const { return process_.first_line(); }

private:
    static std::vector<std::string> arguments(const std::vector<std::string>& options) {
        std::vector<std::string> args{bin_dir + "/kestro-agent", "--port", "0"};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }
    testsupport::agent_process process_;
};

class Control : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-watch-control-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        identity = (dir / "console").string();
        ASSERT_EQ(testsupport::run_to_end({"/usr/bin/env", "KESTRO_IDENTITY=" + identity, bin_dir + "/kestro-watch", "--new-identity"}), 0);
        std::ifstream public_line(identity + ".pub");
        std::string line;
        std::getline(public_line, line);
        std::ofstream(dir / "consoles") << line << "\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<tmux_session> watch(const std::vector<std::pair<std::string, std::string>>& stations,
                                        bool with_identity = true) {
        std::ofstream menu(dir / "room.men");
        for (const auto& [name, address] : stations) menu << name << "{" << address << "}\n";
        menu.close();
        testsupport::session_options o;
        o.directory = dir;
        o.columns = 140;
        o.rows = 40;
        // A configuration folder of the test's own: no default identity found in it.
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"},
                         {"XDG_CONFIG_HOME", (dir / "config").string()},
                         {"KESTRO_KNOWN_STATIONS", (dir / "known_stations").string()}};
        const std::string command =
            bin_dir + "/kestro-watch " + (with_identity ? "--identity " + identity + " " : "") + "room.men";
        auto s = std::make_unique<tmux_session>(command, o);
        EXPECT_TRUE(s->wait_for_text("answering")) << s->screen();
        return s;
    }
    // Sessions with a station key of the test's own, from this console only.
    std::vector<std::string> sessions() const {
        return {"--station-key", (dir / "station.key").string(), "--authorised-consoles", (dir / "consoles").string()};
    }
    std::vector<std::string> shell_agent(std::vector<std::string> more = {}) {
        std::vector<std::string> a = sessions();
        a.insert(a.end(), more.begin(), more.end());
        a.insert(a.end(), {"--", "/bin/sh"});
        return a;
    }

    fs::path dir;
    std::string identity;
};

TEST_F(Control, TakeControlTypeEchoOkAndGiveItBack) {
    agent_process shell(shell_agent({"--control"}));
    auto s = watch({{"Shell", shell.address()}});
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_for_text("Ctrl+] control")) << s->screen();
    ASSERT_TRUE(s->wait_for_text("#")) << s->screen();  // the shell's prompt
    s->send_keys({"C-]"});
    ASSERT_TRUE(s->wait_for_text("IN CONTROL")) << s->screen();
    EXPECT_NE(s->screen().find("IN CONTROL: every key goes to the station; Ctrl+] gives control back"), std::string::npos)
        << s->screen();
    s->send_literal("echo ok");
    s->send_keys({"Enter"});
    EXPECT_TRUE(s->wait_until([](const std::string& t) { return has_line(t, "ok"); })) << s->screen();
    s->send_keys({"C-]"});
    ASSERT_TRUE(s->wait_for_text("control given back")) << s->screen();
    // Now q is kestro-watch's again: back to the tiles.
    s->send_keys({"q"});
    EXPECT_TRUE(s->wait_until([](const std::string& t) { return t.find("Enter view") != std::string::npos; })) << s->screen();
}

TEST_F(Control, RefusalsAreShown) {
    agent_process no_control(shell_agent());
    std::vector<std::string> demo_options = sessions();
    demo_options.insert(demo_options.end(), {"--control", "--demo"});
    agent_process demo(demo_options);
    {
        auto s = watch({{"Shell", no_control.address()}}, false);
        s->send_keys({"Enter"});
        ASSERT_TRUE(s->wait_for_text("Ctrl+] control")) << s->screen();
        s->send_keys({"C-]"});
        EXPECT_TRUE(s->wait_for_text("control needs this console's identity")) << s->screen();
    }
    {
        auto s = watch({{"Shell", no_control.address()}, {"Demo", demo.address()}});
        s->send_keys({"Enter"});
        ASSERT_TRUE(s->wait_for_text("Ctrl+] control")) << s->screen();
        s->send_keys({"C-]"});
        EXPECT_TRUE(s->wait_for_text("control refused: not enabled")) << s->screen();
        s->send_keys({"q"});
        ASSERT_TRUE(s->wait_for_text("Enter view")) << s->screen();
        s->send_keys({"Right", "Enter"});
        ASSERT_TRUE(s->wait_for_text("Ctrl+] control")) << s->screen();
        s->send_keys({"C-]"});
        EXPECT_TRUE(s->wait_for_text("control refused: no keyboard here")) << s->screen();
    }
}

TEST_F(Control, TypingIntoThreeStationsOneSilent) {
    agent_process one(shell_agent({"--control"})), two(shell_agent({"--control"}));
    auto s = watch({{"One", one.address()}, {"Two", two.address()}, {"Gone", "[00000000] [7F0000010001]"}});
    // Thumbnails in real characters (without sixel, the default), so that the shells' lines
    // can be read.
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return t.find("silent") != std::string::npos && t.find('#') != std::string::npos;
    })) << s->screen();
    s->send_keys({"m", "Right", "m", "Right", "m", "C-]"});
    ASSERT_TRUE(s->wait_for_text("TYPING INTO 3 STATIONS")) << s->screen();
    s->send_literal("echo hi");
    s->send_keys({"Enter"});
    // Both shells answer, each in its own tile; the silent one is shown waiting, not skipped.
    EXPECT_TRUE(s->wait_until([](const std::string& t) {
        std::size_t answers = 0;
        for (std::size_t at = t.find("hi "); at != std::string::npos; at = t.find("hi ", at + 1))
            answers += at == 0 || t[at - 1] == ' ' || t[at - 1] == '\n';
        return answers >= 2 && t.find("(1 behind)") != std::string::npos;
    })) << s->screen();
    EXPECT_NE(s->screen().find("■ Gone asking"), std::string::npos) << s->screen();
    s->send_keys({"C-]"});
    EXPECT_TRUE(s->wait_for_text("given back")) << s->screen();
}

TEST_F(Control, RebootRefusedWithoutAnIdentityAndCarriedOutInASession) {
    const fs::path mark = dir / "rebooted";
    std::vector<std::string> options = sessions();
    options.insert(options.end(), {"--reboot-command", "touch " + mark.string(), "--demo"});
    agent_process station(options);
    {
        auto s = watch({{"Station", station.address()}}, false);
        s->send_keys({"R"});
        EXPECT_TRUE(s->wait_for_text("a reboot goes only inside a secure session")) << s->screen();
    }
    EXPECT_FALSE(fs::exists(mark));
    auto s = watch({{"Station", station.address()}});
    s->send_keys({"R"});
    ASSERT_TRUE(s->wait_for_text("Reboot Station? y reboots")) << s->screen();
    s->send_keys({"n"});
    ASSERT_TRUE(s->wait_for_text("reboot cancelled")) << s->screen();
    s->send_keys({"R"});
    ASSERT_TRUE(s->wait_for_text("Reboot Station? y reboots")) << s->screen();
    s->send_keys({"y"});
    EXPECT_TRUE(s->wait_for_text("reboot request accepted")) << s->screen();
    EXPECT_TRUE(s->wait_until([&](const std::string&) { return fs::exists(mark); }));
}

}  // namespace
