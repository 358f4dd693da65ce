// kestro-watch taking control of a DOS workstation: the real kestro-watch, in tmux, with its
// identity, against DOSBox running KAGENT /S: (the station key) through DOSBox's own IPXNET
// server.  In the full view Ctrl+] takes control inside a secure session, DIR and Enter typed
// in tmux reach DOS as typed keys and the listing comes up in the view; then a reboot from the
// overview restarts DOS (DOSBox 0.74 quits on a warm boot).  CMake runs it through
// scripts/dosbox-station.sh with the DOS session
//     KWAIT KEY.GO, KAGENT /U, KAGENT /S:STATION.KEY /C:CONSOLES.TXT > SESSION.TXT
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

    // In the full view: control, DIR typed, the listing, control given back; then a reboot
    // from the overview.  `how` is kestro-watch's option for its identity, `prompt_line` what
    // the DOS screen shows before anything is typed.
    void control_type_dir_and_reboot(const std::string& how, const std::string& prompt_line,
                                     const std::vector<std::pair<std::string, std::string>>& environment) {
        std::ofstream(dir / "room.men") << "DOS{[00000000] [" << node_text(station->node) << "]}\n";
        testsupport::session_options options;
        options.directory = dir;
        options.columns = 140;
        options.rows = 40;
        options.environment = {{"IPX_SERVER", station->server}};
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        tmux_session watch(std::string(KESTRO_WATCH_PATH) + " " + how + " room.men", options);
        ASSERT_TRUE(watch.wait_for_text("answering")) << watch.screen();

        watch.send_keys({"Enter"});
        ASSERT_TRUE(watch.wait_for_text("Ctrl+] control")) << watch.screen();
        ASSERT_TRUE(watch.wait_for_text(prompt_line)) << watch.screen();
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

    std::optional<Station> station;
    fs::path dir;
};

TEST_F(WatchControlsDos, InASessionTypesDirIntoDosAndRebootsIt) {
    // The console's identity as kestro-watch makes it; its public key line is what the
    // station lists.  The station makes its own key at its first start.
    const std::string make = "KESTRO_IDENTITY=" + (dir / "identity").string() + " " + KESTRO_WATCH_PATH +
                             " --new-identity > " + (dir / "made.txt").string();
    ASSERT_EQ(std::system(make.c_str()), 0) << file_text(dir / "made.txt");
    put_file(station->dir, "CONSOLES.TXT", file_text(dir / "identity.pub"));
    std::string seed(32, '\0');
    std::ifstream("/dev/urandom", std::ios::binary).read(seed.data(), static_cast<std::streamsize>(seed.size()));
    put_file(station->dir, "STATION.RND", seed);
    put_file(station->dir, "KEY.GO");
    ASSERT_TRUE(eventually([&] { return file_text(station->dir / "SESSION.TXT").find("PC): 1.") != std::string::npos; },
                           20s))
        << file_text(station->dir / "SESSION.TXT");

    control_type_dir_and_reboot("--identity " + (dir / "identity").string(),
                                "C:\\>KAGENT /S:STATION.KEY /C:CONSOLES.TXT > SESSION.TXT",
                                {{"KESTRO_KNOWN_STATIONS", (dir / "known_stations").string()}});
    // The station met for the first time is in the known stations, with its key.
    const std::string station_key = file_text(station->dir / "STATION.PUB");
    const std::string known = file_text(dir / "known_stations");
    EXPECT_NE(known.find(station_key.substr(0, station_key.find(' ', 14))), std::string::npos)
        << known << "\n" << station_key;
}

}  // namespace
}  // namespace dosagent
