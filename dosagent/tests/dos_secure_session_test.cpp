// KAGENT.COM with a station key (/S:), end to end in DOSBox.  CMake runs SecureSession
// through scripts/dosbox-station.sh with the DOS session
//     KWAIT KEY.GO, KAGENT /U, KAGENT /S:STATION.KEY /C:CONSOLES.TXT > SESSION.TXT, dir
// which ends at the DOS prompt: the first test writes the seed file and the authorised
// consoles and moves the session on (KAGENT makes its station key there); the others open
// sessions as consoles do, type into DOS and read the screen back inside them, with a wiretap
// on the IPXNET traffic.  The tests run in the order written.  SecureReboot runs a PC of its
// own on the harness's network, restarted by a reboot inside a session, and replays the
// recording of that session to it once it is back.
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <regex>
#include <thread>

#include "dosagent/tests/crypto_cases.hpp"
#include "dosagent/tests/ipx_capture.hpp"
#include "dosagent/tests/session_console.hpp"
#include "dosagent/tests/station_fixture.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;

std::string base64(const Bytes& bytes, int variant = sodium_base64_VARIANT_ORIGINAL) {
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(out.find('\0'));
    return out;
}

Bytes key_bytes(const noise::key& k) { return Bytes(k.begin(), k.end()); }

std::string public_line(const noise::key_pair& pair, const std::string& comment) {
    return "kestro-x25519 " + base64(key_bytes(pair.public_key)) + " " + comment;
}

// The key of "TYPE BASE64 COMMENT".
std::optional<noise::key> key_of_line(const std::string& text, const std::string& type) {
    static const std::regex line(R"(^(\S+) ([A-Za-z0-9+/]{43}=) \S+\r?\n)");
    std::smatch match;
    if (!std::regex_search(text, match, line) || match[1] != type) return std::nullopt;
    noise::key k{};
    std::size_t size = 0;
    if (sodium_base642bin(k.data(), k.size(), match[2].str().data(), 44, nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 || size != k.size())
        return std::nullopt;
    return k;
}

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class SecureSession : public StationTest {
protected:
    static void SetUpTestSuite() {
        StationTest::SetUpTestSuite();
        noise::start();
    }

    // A console of its own, listed in CONSOLES.TXT or not.
    static SessionConsole console(const noise::key_pair& identity) { return SessionConsole(*link, identity); }

    static inline noise::key_pair listed = noise::generate_key_pair();
    static inline noise::key_pair other_listed = noise::generate_key_pair();
    static inline std::optional<noise::key> station_key;
    static inline Bytes seed;
};

TEST_F(SecureSession, MakesItsKeyAtFirstStartAndRewritesItsSeedFile) {
    seed = Bytes(32);
    randombytes_buf(seed.data(), seed.size());
    put_file(station->dir, "STATION.RND", std::string(seed.begin(), seed.end()));
    // LF lines and CR LF lines, a comment and a blank line, as copied from Linux or edited on DOS.
    put_file(station->dir, "CONSOLES.TXT",
             "# consoles that may take control\n" + public_line(listed, "admin@console") + "\r\n\n" +
                 public_line(other_listed, "other@console") + "\n");
    put_file(station->dir, "KEY.GO");
    ASSERT_TRUE(eventually([] { return file_text(station->dir / "SESSION.TXT").find("PC): 2.") != std::string::npos; },
                           30s))
        << file_text(station->dir / "SESSION.TXT");

    const std::string secret_file = file_text(station->dir / "STATION.KEY");
    const std::string public_file = file_text(station->dir / "STATION.PUB");
    const auto secret = key_of_line(secret_file, "kestro-x25519-private");
    station_key = key_of_line(public_file, "kestro-x25519");
    ASSERT_TRUE(secret) << secret_file;
    ASSERT_TRUE(station_key) << public_file;
    EXPECT_EQ(noise::key_pair_from_secret(*secret).public_key, *station_key) << "the .PUB file is not the key's";

    const noise::digest digest = noise::sha256({*station_key});
    const std::string fingerprint = "SHA256:" + base64(Bytes(digest.begin(), digest.end()),
                                                       sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    EXPECT_NE(file_text(station->dir / "SESSION.TXT").find(fingerprint), std::string::npos)
        << "the printed fingerprint is not " << fingerprint << ":\n"
        << file_text(station->dir / "SESSION.TXT");
    const std::string new_seed = file_text(station->dir / "STATION.RND");
    EXPECT_EQ(new_seed.size(), 32u);
    EXPECT_NE(new_seed, std::string(seed.begin(), seed.end())) << "the seed file was not written anew";
}

TEST_F(SecureSession, DirTypedThroughASessionShowsItsListingAndAWiretapSeesNoTypedCharacter) {
    ASSERT_TRUE(station_key);
    std::string why_not;
    const auto port = static_cast<std::uint16_t>(std::stoi(station->server.substr(station->server.find(':') + 1)));
    auto wiretap = IpxCapture::start(port, station->node, why_not);
    ASSERT_TRUE(wiretap) << why_not;

    SessionConsole admin = console(listed);
    const auto confirmation = admin.open();
    ASSERT_TRUE(confirmation) << "no confirmation";
    ASSERT_EQ(confirmation->size(), record_size);
    EXPECT_EQ((*confirmation)[0], status_request) << "the confirmation is a status reply";
    EXPECT_EQ(admin.station_key(), station_key) << "the station showed another key than its .PUB file";
    std::printf("handshake: %lld ms (DOSBox at the tests' 10,000 cycles)\n",
                static_cast<long long>(admin.handshake_time().count()));

    const std::string typed = "DIR *.PUB\r";
    ASSERT_TRUE(admin.type(typed));
    EXPECT_TRUE(eventually([&] { return admin.screen_shows("STATION  PUB"); }, 15s)) << [&] {
        std::string dump;
        if (const auto lines = admin.screen_lines())
            for (const auto& line : *lines) dump += line + "\n";
        return dump;
    }();

    // What went over the network: none of the typed characters, in the keys' form or the
    // screen's, nor what the listing showed.
    Bytes seen;
    for (const auto& packet : wiretap->packets()) seen.insert(seen.end(), packet.bytes.begin(), packet.bytes.end());
    ASSERT_GT(seen.size(), 4096u) << "the wiretap saw too little";
    EXPECT_FALSE(contains(seen, key_pairs("DIR"))) << "the keys, as typed";
    EXPECT_FALSE(contains(seen, text("DIR *.PUB"))) << "the command, as the screen shows it";
    EXPECT_FALSE(contains(seen, text("STATION  PUB"))) << "the listing";
    EXPECT_FALSE(contains(seen, Bytes{'D', 0x07, 'I', 0x07, 'R', 0x07})) << "the screen's characters and colours";
}

TEST_F(SecureSession, AnUnauthorisedConsoleIsRefusedAndTypesNothing) {
    SessionConsole stranger = console(noise::generate_key_pair());
    const auto confirmation = stranger.open();
    ASSERT_TRUE(confirmation) << "no answer to the handshake";
    ASSERT_EQ(confirmation->size(), record_size);
    EXPECT_EQ((*confirmation)[0], refusal_code);
    EXPECT_EQ((*confirmation)[2], 6) << "reason 6: console not authorised";
    EXPECT_FALSE(stranger.ask(request_record('K', 0))) << "the refused session answered";
    EXPECT_FALSE(stranger.type("MD STRANGER\r", 2s));

    // The other listed console is taken, and sees nothing typed.
    SessionConsole other = console(other_listed);
    const auto confirmed = other.open();
    ASSERT_TRUE(confirmed);
    EXPECT_EQ((*confirmed)[0], status_request);
    EXPECT_FALSE(other.screen_shows("MD STRANGER"));
    EXPECT_FALSE(std::filesystem::exists(station->dir / "STRANGER"));
}

TEST_F(SecureSession, UnderLoadAnInitiationGetsACookieAndIsTakenWithIt) {
    // An initiation of a forger's own (from another station, a key of its own): the station
    // computes its response, and a console that comes meanwhile finds it under load.
    auto forger_link = link_from("127.0.0.3");
    ASSERT_TRUE(forger_link);
    SessionConsole forger(*forger_link, noise::generate_key_pair());
    forger.send_data(forger.initiation());
    SessionConsole admin = console(listed);
    const auto confirmation = admin.open();
    ASSERT_TRUE(confirmation) << "the console with its cookie was not taken";
    EXPECT_EQ((*confirmation)[0], status_request);
    EXPECT_GE(admin.cookies(), 1) << "no cookie reply while the station was computing";
    expect_still_answering();
}

TEST_F(SecureSession, ARecordingReplayedTypesNothingAgain) {
    SessionConsole admin = console(listed);
    ASSERT_TRUE(admin.open());
    ASSERT_TRUE(admin.type("ECHO R>>REPLAY.TXT\r"));
    ASSERT_TRUE(eventually([] { return file_text(station->dir / "REPLAY.TXT") == "R\r\n"; }, 10s))
        << file_text(station->dir / "REPLAY.TXT");
    ASSERT_TRUE(eventually([&] { return admin.screen_shows("C:\\>"); }, 10s));

    // Every datagram of the session again, paced as a console sends (the agent takes one
    // datagram at a time): a new response for the initiation, nothing for the rest.
    for (const auto& datagram : admin.sent()) {
        link->send_bytes(datagram);
        std::this_thread::sleep_for(30ms);
    }
    // Keys wait their turn in the keyboard buffer: a line typed now lands after anything
    // the recording typed. Its requests say Shift, Alt and Ctrl were held, which KAGENT ignores:
    // it types the BIOS codes as they are, and the line reads as typed.
    ASSERT_TRUE(admin.type("ECHO M>>REPLAY.TXT\r", 20s, 7));
    ASSERT_TRUE(eventually([] { return file_text(station->dir / "REPLAY.TXT").ends_with("M\r\n"); }, 10s))
        << file_text(station->dir / "REPLAY.TXT");
    EXPECT_EQ(file_text(station->dir / "REPLAY.TXT"), "R\r\nM\r\n") << "the recording typed again";
    expect_still_answering();
}

// A PC of the test's own on the harness's network, with its station key and seed file, loaded
// again after each restart as AUTOEXEC.BAT would.
class SecureReboot : public StationTest {
protected:
    struct Pc {
        std::filesystem::path dir;
        std::unique_ptr<Dosbox> dosbox;
        std::optional<Node> node;
    };

    // Boots the PC; its node once KAGENT has printed it.
    static void boot(Pc& pc, int boot_number) {
        const std::string output = "BOOT" + std::to_string(boot_number) + ".TXT";
        const auto port = station->server.substr(station->server.find(':') + 1);
        pc.dosbox = std::make_unique<Dosbox>(
            pc.dir, true,
            std::vector<std::string>{"ipxnet connect 127.0.0.1 " + port,
                                     "KAGENT /S:STATION.KEY /C:CONSOLES.TXT > " + output},
            false);
        static const std::regex address(R"(\[00000000\] \[([0-9A-F]{12})\])");
        std::string text;  // the match points into it
        std::smatch match;
        const auto printed = [&] {
            text = file_text(pc.dir / output);
            return std::regex_search(text, match, address);
        };
        pc.node.reset();
        if (eventually(printed, 30s)) pc.node = parse_node(match[1].str());
    }
};

TEST_F(SecureReboot, ARecordedSessionReplayedAfterTheRebootDoesNothing) {
    ASSERT_TRUE(noise::start());
    Pc pc{std::filesystem::temp_directory_path() / ("kagent-secure-reboot-" + std::to_string(::getpid())), nullptr,
          std::nullopt};
    std::filesystem::create_directories(pc.dir);
    std::filesystem::copy_file(station->dir / "KAGENT.COM", pc.dir / "KAGENT.COM",
                               std::filesystem::copy_options::overwrite_existing);
    const noise::key_pair admin_key = noise::generate_key_pair(), station_pair = noise::generate_key_pair();
    Bytes seed(32);
    randombytes_buf(seed.data(), seed.size());
    put_file(pc.dir, "STATION.RND", std::string(seed.begin(), seed.end()));
    put_file(pc.dir, "STATION.KEY",
             "kestro-x25519-private " + base64(key_bytes(station_pair.secret)) + " station@test\n");
    put_file(pc.dir, "CONSOLES.TXT", public_line(admin_key, "admin@console") + "\n");
    boot(pc, 1);
    ASSERT_TRUE(pc.node) << file_text(pc.dir / "dosbox.log");

    // The session recorded: keys typed, then a reboot, answered before it runs.
    std::vector<Bytes> recording;
    {
        AgentLink to_pc(*IpxnetClient::connect(station->server, 2s), *pc.node);
        SessionConsole admin(to_pc, admin_key);
        ASSERT_TRUE(admin.open());
        EXPECT_EQ(admin.station_key(), station_pair.public_key) << "not the key of its file";
        ASSERT_TRUE(admin.type("ECHO R>>REPLAY.TXT\r"));
        ASSERT_TRUE(eventually([&] { return file_text(pc.dir / "REPLAY.TXT") == "R\r\n"; }, 10s));
        const auto answer = admin.ask(request_record('0'));
        ASSERT_TRUE(answer) << "no answer before the reboot";
        EXPECT_EQ((*answer)[0], '0');
        ASSERT_TRUE(pc.dosbox->wait_end(15s)) << "DOSBox did not restart";
        EXPECT_NE(file_text(pc.dir / "dosbox.log").find("Reboot requested"), std::string::npos)
            << "DOSBox ended for another reason:\n" << file_text(pc.dir / "dosbox.log");
        recording = admin.sent();
    }

    boot(pc, 2);
    ASSERT_TRUE(pc.node) << "did not come back\n" << file_text(pc.dir / "dosbox.log");
    AgentLink to_pc(*IpxnetClient::connect(station->server, 2s), *pc.node);
    // Every datagram again, addressed to the PC as it is now, paced as a console sends.
    for (Bytes datagram : recording) {
        std::copy(pc.node->begin(), pc.node->end(), datagram.begin() + 10);
        to_pc.send_bytes(datagram);
        std::this_thread::sleep_for(30ms);
    }
    SessionConsole admin(to_pc, admin_key);
    ASSERT_TRUE(admin.open()) << "the PC does not take a new session after the replay";
    ASSERT_TRUE(admin.type("ECHO M>>REPLAY.TXT\r"));
    ASSERT_TRUE(eventually([&] { return file_text(pc.dir / "REPLAY.TXT").ends_with("M\r\n"); }, 10s))
        << file_text(pc.dir / "REPLAY.TXT");
    EXPECT_EQ(file_text(pc.dir / "REPLAY.TXT"), "R\r\nM\r\n") << "the recording typed again";
    EXPECT_TRUE(pc.dosbox->running()) << "the replayed reboot restarted the PC";

    // Typed through the session: the agent unloads (its timer and keyboard hooks with it) and
    // falls silent; DOS goes on.
    ASSERT_TRUE(admin.type("KAGENT /U > UNLOAD.TXT\r"));
    EXPECT_TRUE(eventually([&] { return file_text(pc.dir / "UNLOAD.TXT").find("KAGENT unloaded.") != std::string::npos; },
                           10s))
        << file_text(pc.dir / "UNLOAD.TXT");
    EXPECT_FALSE(admin.ask(request_record('3'), 500ms)) << "still answering after KAGENT /U";
    EXPECT_FALSE(pc.dosbox->wait_end(2s)) << "DOSBox went down once the timer and keyboard were given back";
    pc.dosbox.reset();
    std::filesystem::remove_all(pc.dir);
}

// Key files KAGENT refuses, in a one-off DOSBox joined to the harness's network (the files are
// read once IPX gives the station's address): each refused with its reason and exit code,
// nothing stays resident, and no key is shown.
class StationKeyFile : public StationTest {};

TEST_F(StationKeyFile, BadKeyFilesAndSeedFilesAreRefused) {
    struct Case {
        std::string name, args, message;
        int exit_code;
    };
    const noise::key_pair pair = noise::generate_key_pair();
    const std::string good_secret = "kestro-x25519-private " + base64(key_bytes(pair.secret)) + " test\r\n";
    const std::string good_public = public_line(pair, "test") + "\n";
    const std::string seed(32, 's');
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += public_line(noise::generate_key_pair(), "console") + "\n";
    const std::vector<std::tuple<std::string, std::string, std::string>> files = {
        {"GOOD.KEY", good_secret, seed},
        {"NOSEED.KEY", good_secret, ""},
        {"SHORT.KEY", good_secret, seed.substr(1)},
        {"LONG.KEY", good_secret, seed + "s"},
        {"PUBLIC.KEY", good_public, seed},
        {"BADCHAR.KEY", "kestro-x25519-private " + base64(key_bytes(pair.secret)).replace(5, 1, "*") + " x\n", seed},
        {"CUT.KEY", "kestro-x25519-private " + base64(key_bytes(pair.secret)).substr(1) + " x\n", seed},
    };
    const std::string seed_missing = "KAGENT: cannot read the seed file", form = "is not one line";
    const std::vector<Case> cases = {
        {"no seed file", "/S:NOSEED.KEY", seed_missing, 7},
        {"a seed of 31 bytes", "/S:SHORT.KEY", seed_missing, 7},
        {"a seed of 33 bytes", "/S:LONG.KEY", seed_missing, 7},
        {"a public key for the station's", "/S:PUBLIC.KEY", form, 7},
        {"a character that is not base64", "/S:BADCHAR.KEY", form, 7},
        {"a key one character short", "/S:CUT.KEY", form, 7},
        {"a consoles line that is not a key", "/S:GOOD.KEY /C:BAD.TXT", "is not a public key", 7},
        {"nine consoles", "/S:GOOD.KEY /C:NINE.TXT", "lists more than 8 consoles", 7},
        {"no consoles file", "/S:GOOD.KEY /C:NONE.TXT", "cannot read the authorised consoles file", 7},
        {"/C without /S", "/C:BAD.TXT", "KAGENT: /C (authorised consoles) needs a station key (/S:file)", 6},
        {"/R without /S", "/R", "KAGENT: /R needs a station key (/S:file), agent not loaded.", 6},
        {"no name", "/S:", "KAGENT /U           unload it", 6},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("kagent-keyfiles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(station->dir / "KAGENT.COM", dir / "KAGENT.COM",
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& [name, key, seed_bytes] : files) {
        put_file(dir, name, key);
        if (!seed_bytes.empty()) put_file(dir, name.substr(0, name.find('.')) + ".RND", seed_bytes);
    }
    put_file(dir, "BAD.TXT", "# a comment\n" + good_public + "ssh-ed25519 AAAA console\n");
    put_file(dir, "NINE.TXT", nine);
    const auto port = station->server.substr(station->server.find(':') + 1);
    std::vector<std::string> commands = {"ipxnet connect 127.0.0.1 " + port, "mem > MEM0.TXT"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string file = "CASE" + std::to_string(i) + ".TXT";
        std::string lines = "KAGENT.COM " + cases[i].args + " > " + file + "\r\n";
        for (int code = 0; code < 8; ++code)
            lines += "if errorlevel " + std::to_string(code) + " if not errorlevel " + std::to_string(code + 1) +
                     " echo exit " + std::to_string(code) + " >> " + file + "\r\n";
        put_file(dir, "RUN" + std::to_string(i) + ".BAT", lines);
        commands.push_back("call RUN" + std::to_string(i) + ".BAT");
    }
    commands.push_back("mem > MEM1.TXT");
    ASSERT_TRUE(run_dosbox_once(dir, true, commands, 60s)) << "DOSBox did not finish";
    const std::string secret_text = base64(key_bytes(pair.secret)).substr(0, 20);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto output = file_text(dir / ("CASE" + std::to_string(i) + ".TXT"));
        EXPECT_NE(output.find(cases[i].message), std::string::npos) << output;
        EXPECT_NE(output.find("exit " + std::to_string(cases[i].exit_code)), std::string::npos) << output;
        EXPECT_EQ(output.find(secret_text), std::string::npos) << "the key is shown";
    }
    EXPECT_FALSE(file_text(dir / "MEM0.TXT").empty());
    EXPECT_EQ(file_text(dir / "MEM0.TXT"), file_text(dir / "MEM1.TXT")) << "something stayed resident";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dosagent
