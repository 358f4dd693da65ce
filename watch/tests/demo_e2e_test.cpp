// The quick start as a newcomer takes it: ./demo.sh in a terminal of 80x25, the overview from the
// console's top menu, control of one of the demo's shell stations (`echo ok` typed, `ok` shown),
// then both shell stations marked and rebooted after one confirmation. The demo's fixed ports
// are those of a network namespace of the test's own, so that nothing else on the machine meets
// them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/private_network.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::tmux_session;

bool has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

TEST(QuickStart, TheDemosShellStationIsControlledAndRebootedFromTheOverview) {
    std::string why;
    if (!test_support::enter_private_network({}, why)) GTEST_SKIP() << why;
    const fs::path work = fs::temp_directory_path() / ("kestro-demo-" + std::to_string(::getpid()));
    fs::remove_all(work);
    testsupport::session_options o;
    o.environment = {{"KESTRO_BUILD_DIR", KESTRO_BUILD_DIR}, {"KESTRO_DEMO_BUILT", "1"}, {"KESTRO_DEMO_DIR", work.string()},
                     {"XDG_CONFIG_HOME", (work / "config").string()}};
    tmux_session s(testsupport::shell_quote(std::string(KESTRO_SOURCE_DIR) + "/demo.sh") +
                       "; echo demo ended $? > " + testsupport::shell_quote((work.parent_path() / (work.filename().string() + ".status")).string()),
                   o);
    ASSERT_TRUE(s.wait_for_text("Watch every station", std::chrono::seconds(30))) << s.screen();
    s.send_keys({"Down", "Enter"});
    ASSERT_TRUE(s.wait_for_text("Shell station 1")) << s.screen();

    // The shell station alone, by its name; full size; control; echo ok.
    s.send_keys({"/"});
    s.send_literal("shell station 1");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_until([](const std::string& t) { return has(t, "1-1 of 1") && has(t, "shell-1$"); }))
        << s.screen();
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("Ctrl+] control")) << s.screen();
    s.send_keys({"C-]"});
    ASSERT_TRUE(s.wait_for_text("IN CONTROL")) << s.screen();
    s.send_literal("echo ok");
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_until([](const std::string& t) { return has(t, "\nok\n") || t.rfind("ok\n", 0) == 0; }))
        << s.screen();
    s.send_keys({"C-]"});
    ASSERT_TRUE(s.wait_for_text("control given back")) << s.screen();
    s.send_keys({"Escape"});

    // Both shell stations marked, rebooted after one confirmation: each notes it in its log.
    ASSERT_TRUE(s.wait_for_text("1-1 of 1")) << s.screen();
    s.send_keys({"Escape"});  // the filter goes
    ASSERT_TRUE(s.wait_until([](const std::string& t) { return !has(t, "1-1 of 1"); })) << s.screen();
    s.send_keys({"/"});
    s.send_literal("shell");
    s.send_keys({"Enter", "a", "R"});
    ASSERT_TRUE(s.wait_for_text("Reboot the 2 marked stations?")) << s.screen();
    s.send_keys({"y"});
    EXPECT_TRUE(s.wait_until([&](const std::string&) {
        return fs::exists(work / "shell-1-reboots.log") && fs::exists(work / "shell-2-reboots.log");
    })) << s.screen();

    // Out of the overview and out of the console: the demo ends well and stops its agents.
    s.send_keys({"q"});
    ASSERT_TRUE(s.wait_for_text("Watch every station")) << s.screen();
    s.send_keys({"Escape"});
    const fs::path status = work.parent_path() / (work.filename().string() + ".status");
    EXPECT_TRUE(s.wait_until([&](const std::string&) { return fs::exists(status) && fs::file_size(status) > 0; }))
        << s.screen();
    std::ifstream in(status);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "demo ended 0");
    fs::remove(status);
    fs::remove_all(work);
}

}  // namespace
