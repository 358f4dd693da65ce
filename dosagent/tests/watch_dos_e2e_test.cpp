// kestro-watch taking control of a DOS workstation: the real kestro-watch, in tmux, with a
// key, against DOSBox running KAGENT /K: through DOSBox's own IPXNET server.  In the full
// view Ctrl+] takes control, DIR and Enter typed in tmux reach DOS as typed keys and the
// listing comes up in the view; then a reboot from the overview restarts DOS (DOSBox 0.74
// quits on a warm boot).  CMake runs it through scripts/dosbox-station.sh with the DOS
// session
//     KWAIT KEY.GO, KAGENT /U, KAGENT /K:KEY.BIN > SIGNED.TXT
// which ends at the DOS prompt.
#include "dosagent/tests/dos_session.hpp"
#include "tests/support/tmux_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace dosagent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::tmux_session;

class WatchControlsDos : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = station_skip_reason(); !reason.empty())
            GTEST_SKIP() << "no DOS workstation: " << reason;
        station = station_from_environment();
        ASSERT_TRUE(station) << "run through scripts/dosbox-station.sh, which starts the DOS workstation";
        dir = fs::temp_directory_path() / ("kestro-watch-dos-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::optional<Station> station;
    fs::path dir;
};

TEST_F(WatchControlsDos, TypesDirIntoDosAndRebootsIt) {
    // The same 32 bytes on both sides; the Linux copy readable by its owner only.
    std::string key(32, '\0');
    std::ifstream("/dev/urandom", std::ios::binary).read(key.data(), static_cast<std::streamsize>(key.size()));
    std::ofstream(dir / "room.key", std::ios::binary) << key;
    fs::permissions(dir / "room.key", fs::perms::owner_read | fs::perms::owner_write);
    put_file(station->dir, "KEY.BIN", key);
    put_file(station->dir, "KEY.GO");
    ASSERT_TRUE(eventually(
        [&] { return file_text(station->dir / "SIGNED.TXT").find("Signed requests are checked") != std::string::npos; },
        20s))
        << file_text(station->dir / "SIGNED.TXT");

    std::ofstream(dir / "room.men") << "DOS{[00000000] [" << node_text(station->node) << "]}\n";
    testsupport::session_options options;
    options.directory = dir;
    options.columns = 140;
    options.rows = 40;
    options.environment = {{"IPX_SERVER", station->server}};
    tmux_session watch(std::string(KESTRO_WATCH_PATH) + " --key " + (dir / "room.key").string() + " room.men",
                       options);
    ASSERT_TRUE(watch.wait_for_text("answering")) << watch.screen();

    watch.send_keys({"Enter"});
    ASSERT_TRUE(watch.wait_for_text("Ctrl+] control")) << watch.screen();
    ASSERT_TRUE(watch.wait_for_text("C:\\>KAGENT /K:KEY.BIN > SIGNED.TXT")) << watch.screen();
    ASSERT_EQ(watch.screen().find("Directory of C:\\"), std::string::npos) << "listed before anything was typed";
    watch.send_keys({"C-]"});
    ASSERT_TRUE(watch.wait_for_text("IN CONTROL")) << watch.screen();
    watch.send_literal("DIR");
    watch.send_keys({"Enter"});
    EXPECT_TRUE(watch.wait_until(
        [](const std::string& s) {
            return s.find("C:\\>DIR") != std::string::npos && s.find("Directory of C:\\") != std::string::npos &&
                   s.find("KAGENT   COM") != std::string::npos;
        },
        15s))
        << watch.screen();
    watch.send_keys({"C-]"});
    ASSERT_TRUE(watch.wait_for_text("control given back")) << watch.screen();

    // A reboot from the overview, after its confirmation: DOS restarts.
    watch.send_keys({"q"});
    ASSERT_TRUE(watch.wait_for_text("Enter view")) << watch.screen();
    watch.send_keys({"R"});
    ASSERT_TRUE(watch.wait_for_text("Reboot DOS? y reboots")) << watch.screen();
    watch.send_keys({"y"});
    EXPECT_TRUE(watch.wait_for_text("reboot request accepted")) << watch.screen();
    const auto log = fs::path(std::getenv("KESTRO_DOS_LOGS")) / "station.log";
    EXPECT_TRUE(eventually([&] { return file_text(log).find("Reboot requested") != std::string::npos; }, 15s))
        << file_text(log);
}

}  // namespace
}  // namespace dosagent
