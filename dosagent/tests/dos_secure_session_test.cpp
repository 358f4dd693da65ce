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
    // the recording typed.
    ASSERT_TRUE(admin.type("ECHO M>>REPLAY.TXT\r"));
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
    pc.dosbox.reset();
    std::filesystem::remove_all(pc.dir);
}

}  // namespace
}  // namespace dosagent
