// The real kestro and the real kestro-agent on loopback, in a real terminal emulator (tmux):
// the workstation report and the live view.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/screen_cells.hpp"
#include "tests/support/agent_process.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

// A kestro-agent process, ready once it has printed its node address.
class agent_process {
public:
    explicit agent_process(const std::vector<std::string>& source)
        : port_(testsupport::free_udp_port()), process_(arguments(port_, source)) {}
    void stop() { process_.stop(); }
    // "[00000000] [7F000001xxxx]"
    const std::string& node_line() const { return process_.first_line(); }
    std::string node_hex() const {
        char hex[16];
        std::snprintf(hex, sizeof hex, "7F000001%04X", port_);
        return hex;
    }

private:
    static std::vector<std::string> arguments(int port, const std::vector<std::string>& source) {
        std::vector<std::string> args{bin_dir + "/kestro-agent", "--port", std::to_string(port)};
        args.insert(args.end(), source.begin(), source.end());
        return args;
    }
    int port_;
    testsupport::agent_process process_;
};

void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class Workstations : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-ws-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(dir / "kstmenu1.DEF", "order=0\nx1=5\ny1=6\ntextwidth=30\nitems=4\ntitle=Stations\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    // A top menu whose single item names `address`, and kestro started on it.
    std::unique_ptr<tmux_session> open_report(const std::string& address, int columns = 80, int rows = 25) {
        write(dir / "kstmenu1.men", "Workstation{" + address + "}\n");
        testsupport::session_options o;
        o.directory = dir;
        o.columns = columns;
        o.rows = rows;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"}};
        auto s = std::make_unique<tmux_session>(bin_dir + "/kestro", o);
        EXPECT_TRUE(s->wait_for_text("Stations")) << s->screen();
        s->send_keys({"Enter"});
        EXPECT_TRUE(s->wait_for_text("Response Status")) << s->screen();
        return s;
    }
    fs::path dir;
};

// Row (0-based) of the first line holding `text`, or -1.
int row_of(const std::string& screen, const std::string& text) {
    int row = 0;
    for (std::size_t start = 0, end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1, ++row) {
        if (screen.substr(start, end - start).find(text) != std::string::npos) return row;
    }
    return -1;
}

std::string line_with(const std::string& screen, const std::string& label) {
    const auto at = screen.find(label);
    if (at == std::string::npos) return {};
    const auto end = screen.find('\n', at);
    std::string line = screen.substr(at, end - at);
    const auto frame = line.find("║");
    if (frame != std::string::npos) line = line.substr(0, frame);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Closes the report with a key, waits for the menu, and leaves it. The two Escapes go apart:
// sent together they read as Alt+Escape.
void close_report_and_leave(tmux_session& s) {
    if (s.screen().find("Ping Results") != std::string::npos) {
        s.send_keys({"Escape"});
        ASSERT_TRUE(s.wait_until([](const std::string& t) { return t.find("Ping Results") == std::string::npos; }));
    }
    s.send_keys({"Escape"});
    EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST_F(Workstations, AnsweringWorkstationReportsEveryRow) {
    agent_process agent({"--demo"});
    ASSERT_EQ(agent.node_line(), "[00000000] [" + agent.node_hex() + "]");
    auto s = open_report(agent.node_line());
    ASSERT_TRUE(s->wait_for_text("Active")) << s->screen();
    const std::string screen = s->screen();
    EXPECT_EQ(line_with(screen, "Network Address:"), "Network Address: 00000000");
    EXPECT_EQ(line_with(screen, "Node Address:"), "Node Address: " + agent.node_hex());
    EXPECT_EQ(line_with(screen, "Immediate Address:"), "Immediate Address: " + agent.node_hex());
    EXPECT_EQ(line_with(screen, "Transport time:").rfind("Transport time: 01/001/", 0), 0u) << screen;
    EXPECT_EQ(line_with(screen, "Remote Video Mode:"), "Remote Video Mode: 03h 80x25 Text - 16 Color");
    EXPECT_EQ(line_with(screen, "Response Status:"), "Response Status: Active");
    EXPECT_NE(screen.find("[C] to view with cursor.   [Enter] for no cursor."), std::string::npos);
    EXPECT_NE(screen.find(" Ping Results "), std::string::npos);
    close_report_and_leave(*s);
}

TEST_F(Workstations, UnreachableNetworkAndSilentNode) {
    {
        auto s = open_report("[00000C1A] [7F0000018800]");
        ASSERT_TRUE(s->wait_for_text("Inactive"));
        const std::string screen = s->screen();
        EXPECT_EQ(line_with(screen, "Immediate Address:"), "Immediate Address: Invalid Network Address!!!");
        EXPECT_EQ(line_with(screen, "Transport time:"), "Transport time: N/A");
        EXPECT_EQ(line_with(screen, "Remote Video Mode:"), "Remote Video Mode: Unknown");
        const auto grid = testsupport::parse_cells(s->screen_with_attributes());
        const int row = row_of(s->screen(), "Network Address:");
        ASSERT_GE(row, 0);
        EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, row, 35).bg, 4));  // the number in white on red
        EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, row, 34).bg, 2));  // the label in the window's colours
        close_report_and_leave(*s);
    }
    {
        auto s = open_report("[00000000] [7F0000018800]");
        ASSERT_TRUE(s->wait_for_text("Inactive"));
        EXPECT_NE(line_with(s->screen(), "Transport time:").find("TIMEOUT"), std::string::npos) << s->screen();
        EXPECT_EQ(line_with(s->screen(), "Remote Video Mode:"), "Remote Video Mode: Unknown");
        close_report_and_leave(*s);
    }
}

TEST_F(Workstations, UnsupportedModeOffersNoView) {
    agent_process agent({"--demo", "--mode", "13"});
    auto s = open_report(agent.node_line());
    ASSERT_TRUE(s->wait_for_text("Active"));
    EXPECT_EQ(line_with(s->screen(), "Remote Video Mode:"), "Remote Video Mode: 13h - Not supported");
    EXPECT_EQ(s->screen().find("[C] to view"), std::string::npos);
    s->send_keys({"c"});  // no view: the report just closes
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return t.find("Ping Results") == std::string::npos; }));
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(Workstations, LiveViewShowsTheScreenFollowsTheCursorAndAKeyEndsIt) {
    agent_process agent({"--demo"});
    auto s = open_report(agent.node_line(), 90, 30);
    ASSERT_TRUE(s->wait_for_text("Active"));
    s->send_keys({"c"});
    ASSERT_TRUE(s->wait_for_text("Kestro demo workstation", 5s)) << s->screen();
    // The demo's cursor walks along its row 22 once a second; the view follows it along that
    // row. The cursor is read while it is shown (between frames), and on that row only: each
    // pass begins by homing it (the window is set again) until the first block's reply places it.
    const int demo_row = row_of(s->screen(), "Kestro demo workstation") + 21;
    std::optional<std::pair<int, int>> first, moved;
    const auto on_demo_row = [&](std::optional<std::pair<int, int>>& at) {
        at = s->shown_cursor();
        return at && at->second == demo_row;
    };
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return on_demo_row(first); }, 5s)) << s->screen();
    EXPECT_TRUE(s->wait_until([&](const std::string&) { return on_demo_row(moved) && moved->first != first->first; }, 5s))
        << "the cursor stayed at column " << first->first << "\n" << s->screen();
    // A key ends the view and the report with it: the menu is back, in mode 3 with the brown
    // border around the picture.
    s->send_keys({"x"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return t.find("Kestro demo workstation") == std::string::npos && t.find("Stations") != std::string::npos;
    }, 5s)) << s->screen();
    EXPECT_EQ(s->screen().find("Ping Results"), std::string::npos);
    const auto grid = testsupport::parse_cells(s->screen_with_attributes());
    const auto [title_row, title_column] = testsupport::find_text(grid, "Kestro v1.0");
    ASSERT_GE(title_column, 2);
    const auto& frame = testsupport::cell_at(grid, title_row, title_column - 2);  // left of the picture
    EXPECT_TRUE(testsupport::is_pc_colour(frame.bg, 6)) << frame.bg;
    close_report_and_leave(*s);
}

TEST_F(Workstations, AgentKilledDuringTheViewTheViewGoesOn) {
    agent_process agent({"--demo"});
    auto s = open_report(agent.node_line());
    ASSERT_TRUE(s->wait_for_text("Active"));
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_for_text("Kestro demo workstation", 5s));
    agent.stop();
    // Passes that time out leave the last picture on the screen for as long as the view lasts.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_NE(s->screen().find("Kestro demo workstation"), std::string::npos);
        std::this_thread::sleep_for(100ms);
    }
    s->send_keys({"Space"});
    ASSERT_TRUE(s->wait_for_text("Stations", 5s)) << s->screen();
    close_report_and_leave(*s);
}

}  // namespace
