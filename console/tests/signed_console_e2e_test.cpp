// The real kestro with KESTRO_KEY_FILE against a real kestro-agent that answers only signed
// requests (--require-key), in tmux: the workstation report and the live view work; the same
// console without the key gets no answer. The console binds every interface here, so the
// address it signs as is the one the route to the agent gives, not the one it reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

int run(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto a : args) argv.push_back(::strdup(a.c_str()));
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// kestro-agent that serves signed requests only, ready once it has printed its address line.
class signed_agent {
public:
    signed_agent(const std::string& key, const std::string& screen)
        : process_({bin_dir + "/kestro-agent", "--port", "0", "--key", key, "--require-key", "--screen", screen}) {}
    const std::string& address() const { return process_.first_line(); }

private:
    testsupport::agent_process process_;
};

class SignedConsole : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-signed-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        key = (dir / "console.key").string();
        ASSERT_EQ(run({bin_dir + "/kestro-agent", "--new-key", key}), 0);
        std::ofstream(dir / "kstmenu1.DEF") << "order=0\nx1=5\ny1=6\ntextwidth=30\nitems=4\ntitle=Stations\n";
        std::ofstream(dir / "screen.txt") << "Served only to signed requests\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<tmux_session> console(const std::string& address, bool with_key) {
        std::ofstream(dir / "kstmenu1.men") << "Workstation{" + address + "}\n";
        testsupport::session_options o;
        o.directory = dir;
        o.environment = {{"IPX_ADDRESS", "0.0.0.0"}};
        if (with_key) o.environment.push_back({"KESTRO_KEY_FILE", key});
        auto s = std::make_unique<tmux_session>(bin_dir + "/kestro", o);
        EXPECT_TRUE(s->wait_for_text("Stations")) << s->screen();
        s->send_keys({"Enter"});
        EXPECT_TRUE(s->wait_for_text("Response Status")) << s->screen();
        return s;
    }

    fs::path dir;
    std::string key;
};

TEST_F(SignedConsole, ASigningConsoleIsServedAndAPlainOneIsNot) {
    signed_agent agent(key, (dir / "screen.txt").string());
    ASSERT_TRUE(std::regex_match(agent.address(), std::regex(R"(\[[0-9A-F]{8}\] \[[0-9A-F]{12}\])"))) << agent.address();
    {
        auto s = console(agent.address(), true);
        ASSERT_TRUE(s->wait_for_text("Response Status: Active")) << s->screen();
        s->send_keys({"Enter"});  // the live view
        EXPECT_TRUE(s->wait_for_text("Served only to signed requests")) << s->screen();
        s->send_keys({"Escape"});
        ASSERT_TRUE(s->wait_until([](const std::string& t) { return t.find("Served only") == std::string::npos; }));
    }
    {
        auto s = console(agent.address(), false);
        EXPECT_TRUE(s->wait_for_text("Inactive")) << s->screen();
    }
}

}  // namespace
