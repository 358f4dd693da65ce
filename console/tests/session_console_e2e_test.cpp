// The real kestro with KESTRO_IDENTITY against a real kestro-agent that takes secure sessions,
// in tmux: the report says the station was asked in a session (its key recorded when first
// met) and the live view shows its screen; a station whose key changed is shown in a window
// with both fingerprints, and one that does not list this console is said to refuse it, both
// then asked in the plain form; an identity that cannot be used stops the start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "auth/identity.hpp"
#include "noise/primitives.hpp"
#include "tests/support/agent_process.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

std::string first_line_of(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string fingerprint_in(const fs::path& public_file) {
    const auto key = auth::parse_public_key_line(first_line_of(public_file));
    return key ? auth::fingerprint(*key) : "";
}

class SessionConsole : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-session-console-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string error;
        ASSERT_TRUE(auth::write_new_identity((dir / "console").string(), "console@test", error)) << error;
        std::ofstream(dir / "kstmenu1.DEF") << "order=0\nx1=5\ny1=6\ntextwidth=30\nitems=4\ntitle=Stations\n";
        std::ofstream(dir / "screen.txt") << "Read back inside a session\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // kestro-agent taking sessions with its own key, from this console or from nobody.
    std::unique_ptr<testsupport::agent_process> agent(bool authorise) {
        std::ofstream(dir / "consoles") << (authorise ? first_line_of(dir / "console.pub") : "# nobody") << "\n";
        return std::make_unique<testsupport::agent_process>(std::vector<std::string>{
            bin_dir + "/kestro-agent", "--port", "0", "--station-key", (dir / "station.key").string(),
            "--authorised-consoles", (dir / "consoles").string(), "--screen", (dir / "screen.txt").string()});
    }

    std::unique_ptr<tmux_session> report(const std::string& address) {
        std::ofstream(dir / "kstmenu1.men") << "Workstation{" + address + "}\n";
        testsupport::session_options o;
        o.directory = dir;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"},
                         {"KESTRO_IDENTITY", (dir / "console").string()},
                         {"KESTRO_KNOWN_STATIONS", (dir / "known_stations").string()}};
        auto s = std::make_unique<tmux_session>(bin_dir + "/kestro", o);
        EXPECT_TRUE(s->wait_for_text("Stations")) << s->screen();
        s->send_keys({"Enter"});
        return s;
    }

    fs::path dir;
};

TEST_F(SessionConsole, AStationIsAskedAndViewedInASessionItsKeyRecordedWhenFirstMet) {
    auto station = agent(true);
    for (const char* words : {"Session: secure, new station key recorded", "Session: secure"}) {
        auto s = report(station->first_line());
        ASSERT_TRUE(s->wait_for_text(words)) << s->screen();
        EXPECT_TRUE(s->wait_for_text("Response Status: Active")) << s->screen();
        s->send_keys({"Enter"});  // the live view
        EXPECT_TRUE(s->wait_for_text("Read back inside a session")) << s->screen();
        s->send_keys({"Escape"});
        ASSERT_TRUE(s->wait_until([](const std::string& t) { return t.find("Read back") == std::string::npos; }));
    }
    const std::string known = first_line_of(dir / "known_stations");
    EXPECT_NE(known.find(first_line_of(dir / "station.key.pub").substr(0, 58)), std::string::npos) << known;
}

TEST_F(SessionConsole, AStationThatRefusesOrShowsAnotherKeyIsSaidSoAndAskedPlain) {
    struct Case {
        const char* name;
        bool authorise, key_changed;
        const char* words;
    } cases[] = {
        {"console_not_authorised", false, false, "Session: refused, plain: not authorised"},
        {"station_key_changed", true, true, "Session: REFUSED, plain: STATION KEY CHANGED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "known_stations");
        auto station = agent(c.authorise);
        std::string known_fingerprint;
        if (c.key_changed) {
            ASSERT_TRUE(noise::start());
            const noise::key other = noise::generate_key_pair().public_key;
            known_fingerprint = auth::fingerprint(other);
            // "[00000000] [7F0000010000]" as "00000000:7F0000010000"
            const std::string a = station->first_line();
            std::ofstream(dir / "known_stations") << a.substr(1, 8) << ":" << a.substr(12, 12) << " "
                                                  << auth::public_key_line(other, "") << "\n";
        }
        auto s = report(station->first_line());
        if (c.key_changed) {
            ASSERT_TRUE(s->wait_for_text("Station Key Changed")) << s->screen();
            EXPECT_TRUE(s->wait_for_text("Known: " + known_fingerprint)) << s->screen();
            EXPECT_TRUE(s->wait_for_text("Now: " + fingerprint_in(dir / "station.key.pub"))) << s->screen();
            s->send_keys({"Space"});
        }
        ASSERT_TRUE(s->wait_for_text(c.words)) << s->screen();
        EXPECT_TRUE(s->wait_for_text("Response Status: Active")) << s->screen();
        s->send_keys({"Enter"});
        EXPECT_TRUE(s->wait_for_text("Read back inside a session")) << s->screen();  // plain, as without the setting
        fs::remove(dir / "station.key");
        fs::remove(dir / "station.key.pub");
    }
}

int start_with_identity(const std::string& identity, std::string& standard_error) {
    const fs::path err = fs::temp_directory_path() / ("kestro-session-err-" + std::to_string(::getpid()));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("KESTRO_IDENTITY", identity.c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(e, 2);
        ::execl((bin_dir + "/kestro").c_str(), "kestro", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    standard_error = text.str();
    fs::remove(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SessionConsole, AnIdentityThatCannotBeUsedStopsTheStart) {
    fs::permissions(dir / "console", fs::perms::group_read, fs::perm_options::add);
    ::mkfifo((dir / "fifo").c_str(), 0600);
    std::ofstream(dir / "junk") << "not a key\n";
    fs::permissions(dir / "junk", fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        fs::path file;
        const char* reason;
    } cases[] = {
        {dir / "missing", "cannot open it"},
        {dir / "console", "group or others"},
        {dir / "fifo", "not a regular file"},
        {dir / "junk", "not a Kestro private key"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(start_with_identity(c.file.string(), error), 2) << c.file;
        EXPECT_EQ(error.rfind("kestro: KESTRO_IDENTITY: " + c.file.string(), 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
