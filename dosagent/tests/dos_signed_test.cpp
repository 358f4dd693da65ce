// KAGENT.COM with a key (/K:), end to end in DOSBox.  CMake runs SignedStation through
// scripts/dosbox-station.sh with the DOS session
//     KWAIT KEY.GO, KAGENT /U, KAGENT /K:KEY.BIN > SIGNED.TXT
// which ends at the DOS prompt: the first test writes the key and moves the session on, the
// others sign their requests with it, type into DOS through key requests and read the
// screen and the BIOS keyboard buffer back through block reads.  The tests run in the order
// written.  SignedReboot runs DOSBoxes of its own on the harness's network; KeyFile
// one-off DOSBoxes without IPX.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>

#include "dosagent/tests/signed_request.hpp"
#include "dosagent/tests/station_fixture.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;

std::string key_file_text(const Key& key) { return std::string(key.begin(), key.end()); }

std::string hex_text(const Key& key, const char* digits) {
    std::string out;
    for (const auto byte : key) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string contains_all(const std::string& text, const std::vector<std::string>& parts) {
    for (const auto& part : parts)
        if (text.find(part) == std::string::npos) return text;
    return "";
}

class SignedStation : public StationTest {
protected:
    static void SetUpTestSuite() {
        StationTest::SetUpTestSuite();
        if (!link) return;
        key = random_key();
        // A console's counter only grows; a clock-based start, as a console would take.
        signer.emplace(*link, key, 1'000'000);
    }

    // The keys waiting in DOS's keyboard buffer, read through a signed block read.
    static std::optional<std::string> keyboard_buffer() {
        const auto reply = signer->ask(signed_block_read(0x0040, 0));
        if (!reply) return std::nullopt;
        Bytes bios(reply->bytes.begin() + header_size + record_size,
                   reply->bytes.begin() + header_size + record_size + block_size);
        return queued_keys(bios);
    }

    // A key request and the next sequence number its answer expects.
    static std::optional<std::uint16_t> type(std::uint16_t first, std::string_view text) {
        const auto reply = signer->ask(keys_from(first, text));
        if (!reply) return std::nullopt;
        EXPECT_EQ(reply->record(0), key_request);
        EXPECT_EQ(reply->record_word(4), 0) << "no segment in a key request's answer";
        EXPECT_EQ(reply->record_word(6), 0) << "no quantity in a key request's answer";
        EXPECT_EQ(reply->bytes.size(), header_size + record_size + counter_size + tag_size);
        return reply->record_word(2);
    }

    // Types the whole text, resending from the key acknowledged while DOS reads them.
    static bool type_all(std::uint16_t first, std::string_view text) {
        std::uint16_t next = first;
        const auto done = [&] {
            const std::size_t typed = static_cast<std::uint16_t>(next - first);
            if (typed < text.size())
                if (const auto acked = type(next, text.substr(typed))) next = *acked;
            return static_cast<std::uint16_t>(next - first) == text.size();
        };
        return eventually(done, 20s);
    }

    static std::string screen_text() { return link->screen_dump(); }

    static inline Key key{};
    static inline std::optional<SignedLink> signer;
    static inline std::optional<AgentLink> other;  // a second console, at 127.0.0.2
};

TEST_F(SignedStation, WithoutAKeySignedRequestsAreIgnored) {
    // The harness loaded KAGENT without /K.
    Signed status;
    EXPECT_FALSE(signer->ask(status, 500ms)) << "answered a signed request without a key";
    Signed keys = keys_from(1, "X");
    EXPECT_FALSE(signer->ask(keys, 500ms));
    expect_still_answering();
}

TEST_F(SignedStation, LoadsWithTheKeyAndNeverShowsIt) {
    put_file(station->dir, "KEY.BIN", key_file_text(key));
    put_file(station->dir, "KEY.GO");
    const auto loaded = [] {
        return file_text(station->dir / "SIGNED.TXT").find("(/R refuses them).") != std::string::npos;
    };
    ASSERT_TRUE(eventually(loaded, 20s)) << file_text(station->dir / "SIGNED.TXT");
    const std::string output = file_text(station->dir / "SIGNED.TXT");
    EXPECT_EQ(contains_all(output, {"[00000000] [" + node_text(station->node) + "]",
                                    "Signed requests are checked with the key file",
                                    "Unsigned status requests and block reads are answered too"}),
              "");
    for (const auto& shown : {key_file_text(key), hex_text(key, "0123456789ABCDEF"), hex_text(key, "0123456789abcdef")})
        EXPECT_EQ(output.find(shown), std::string::npos) << "the key is on the screen";

    Signed status;
    status.offset = 0x1234;
    const auto reply = signer->ask(status);
    ASSERT_TRUE(reply) << "no signed answer to a signed status request";
    const Bytes& b = reply->bytes;
    EXPECT_EQ(b.size(), header_size + record_size + counter_size + tag_size);
    EXPECT_EQ(read_be(b, 2), b.size()) << "length field";
    EXPECT_EQ(node_at(b, 10), link->node()) << "to this station";
    EXPECT_EQ(read_be(b, 16), console_socket) << "to the request's source socket";
    EXPECT_EQ(node_at(b, 22), link->dos_node());
    EXPECT_EQ(reply->record(0), status_request);
    EXPECT_EQ(reply->mode(), 0x03);
    EXPECT_EQ(reply->record_word(2), 0x1234);

    const auto block = signer->ask(signed_block_read(0xB800, 0));
    ASSERT_TRUE(block) << "no signed answer to a signed block read";
    EXPECT_EQ(block->bytes.size(), header_size + record_size + block_size + counter_size + tag_size);
    EXPECT_TRUE(link->ask(link->tagged_status())) << "unsigned requests are answered without /R";
}

TEST_F(SignedStation, BroadcastSignedStatusIsAnswered) {
    Signed status;
    status.destination = broadcast_node;
    const auto reply = signer->ask(status);
    ASSERT_TRUE(reply);
    EXPECT_EQ(node_at(reply->bytes, 22), link->dos_node());
}

// Each of these gets no answer at all, types nothing and is not sent anywhere else.
// Answers come in order, so the signed status request sent right after one of them must
// get the first answer.  Each bad request is signed (where it is) with a fresh counter,
// so that only its own fault can be what refuses it.
TEST_F(SignedStation, DropsWhatItCannotTrust) {
    other = link_from("127.0.0.2");
    ASSERT_TRUE(other);
    const Key wrong_key = random_key();

    // Recorded on the wire: requests the agent has answered once.
    Signed answered_status;
    const Bytes recorded = signer->packet(answered_status);
    signer->send_bytes(recorded);
    ASSERT_TRUE(signer->answer_to(answered_status.counter, Clock::now() + 1s));
    Signed answered_probe = keys_from(7, "");
    const Bytes recorded_probe = signer->packet(answered_probe);
    signer->send_bytes(recorded_probe);
    ASSERT_TRUE(signer->answer_to(answered_probe.counter, Clock::now() + 1s));

    const auto with = [](Signed request, auto change) {
        return [request, change]() mutable {
            change(request);
            return signer->packet(request);
        };
    };
    const auto changed_after_signing = [](Signed request, auto change) {
        return [request, change]() mutable {
            Bytes bytes = signer->packet(request);
            change(bytes);
            return bytes;
        };
    };
    const auto unsigned_packet = [](std::uint8_t command) {
        return [command] {
            Request request;
            request.command = command;
            return link->packet(request);
        };
    };
    const auto none = [](Signed&) {};
    struct Case {
        std::string name;
        std::function<Bytes()> packet;
    };
    const std::vector<Case> cases = {
        {"unsigned key request", unsigned_packet(key_request)},
        {"unsigned reboot request", unsigned_packet(reboot_request)},
        {"signed with another key", with(keys_from(1, "X"), [&](Signed& r) { r.key = wrong_key; })},
        {"a reboot signed with another key", with(Signed{},
                                                  [&](Signed& r) {
                                                      r.command = reboot_request;
                                                      r.key = wrong_key;
                                                  })},
        {"replayed status request", [&] { return recorded; }},
        {"replayed control probe", [&] { return recorded_probe; }},
        {"source changed after signing (the answer would go to 127.0.0.2)",
         with(Signed{}, [](Signed& r) { r.forged_source = other->node(); })},
        {"one bit of the record changed after signing",
         changed_after_signing(signed_block_read(0xB800, 0), [](Bytes& b) { b[header_size + 4] ^= 0x01; })},
        {"one bit of the counter changed after signing",
         changed_after_signing(Signed{}, [](Bytes& b) { b[header_size + record_size + 7] ^= 0x01; })},
        {"one bit of the tag changed", changed_after_signing(Signed{}, [](Bytes& b) { b.back() ^= 0x80; })},
        {"tag cut short", changed_after_signing(Signed{},
                                                [](Bytes& b) {
                                                    b.pop_back();
                                                    b[3] = static_cast<std::uint8_t>(b.size());
                                                })},
        // (The agent sees FFh where the byte was cut: a tag that ends in FFh would still fit.)
        {"tag cut short, length field says whole",
         [] {
             Bytes bytes;
             do {
                 Signed request;
                 bytes = signer->packet(request);
             } while (bytes.back() == 0xFF);
             bytes.pop_back();
             return bytes;
         }},
        {"key count 3 with 2 keys", with(keys_from(1, "AB"), [](Signed& r) { r.quantity = 3; })},
        {"33 keys", with(keys_from(1, std::string(33, 'A')), none)},
        {"status request with data", with(Signed{},
                                          [](Signed& r) {
                                              r.data = {1, 2};
                                          })},
        {"key request broadcast", with(keys_from(1, "A"), [](Signed& r) { r.destination = broadcast_node; })},
        {"counter behind the last one taken",
         with(Signed{}, [](Signed& r) { r.counter = signer->next_counter() - 50; })},
        {"counter equal to the last one taken",
         with(Signed{}, [](Signed& r) { r.counter = signer->next_counter() - 1; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto keys_before = keyboard_buffer();
        ASSERT_TRUE(keys_before) << "the agent stopped answering";
        link->send_bytes(c.packet());
        Signed probe;
        link->send_bytes(signer->packet(probe));
        const auto reply = link->next_reply(Clock::now() + 1s);
        ASSERT_TRUE(reply) << "the agent stopped answering";
        EXPECT_EQ(signed_counter(key, reply->bytes), probe.counter) << "answered it";
        EXPECT_FALSE(other->next_reply(Clock::now() + 100ms)) << "answered 127.0.0.2";
        EXPECT_EQ(keyboard_buffer(), keys_before) << "typed something";
    }
    EXPECT_TRUE(link->ask(link->tagged_status()));
}

TEST_F(SignedStation, TypesDirAtTheDosPrompt) {
    ASSERT_FALSE(link->screen_shows("Directory of C:\\")) << "the session listed a directory already";
    EXPECT_EQ(type(1000, ""), 1000) << "the control probe sets the expected key";
    EXPECT_EQ(type(1000, "DIR\r"), 1004);
    EXPECT_TRUE(eventually([] { return link->screen_shows("Directory of C:\\"); }, 10s)) << screen_text();
    EXPECT_TRUE(eventually([] { return link->screen_shows("KAGENT   COM"); }, 10s)) << screen_text();

    // Sent again (its answer was lost, say): nothing is typed twice.
    EXPECT_EQ(type(1000, "DIR\r"), 1004);
    EXPECT_EQ(type(1002, "R\r"), 1004);
    EXPECT_EQ(type(1001, "IR"), 1004);
    const auto prompt_alone = [] {
        const auto lines = link->screen_lines();
        const auto status = link->ask(link->tagged_status());
        if (!lines || !status) return false;
        std::string row = (*lines)[status->record(9)];
        row.erase(row.find_last_not_of(' ') + 1);
        return row == "C:\\>";
    };
    EXPECT_TRUE(eventually(prompt_alone, 5s)) << "something was typed after DIR\n" << screen_text();
    EXPECT_EQ(keyboard_buffer(), "");
}

TEST_F(SignedStation, FullKeyboardBufferLosesNothing) {
    // KWAIT /L holds DOS without reading the keyboard, so keys pile up in the BIOS buffer.
    EXPECT_EQ(type(2000, ""), 2000);
    ASSERT_TRUE(type_all(2000, "KWAIT /L HOLD.GO\r"));
    ASSERT_TRUE(eventually([] { return keyboard_buffer() == ""; }, 10s)) << "DOS did not take the command";

    const std::string text = "ECHO ABCDEFGHIJKLMNOPQRSTUVWXYZ\r";
    ASSERT_EQ(text.size(), 32u);
    const auto expected = type(3000, "");
    ASSERT_EQ(expected, 3000);
    const auto after_first = type(3000, text);
    ASSERT_TRUE(after_first);
    const std::size_t fitted = static_cast<std::uint16_t>(*after_first - 3000);
    EXPECT_GT(fitted, 0u);
    EXPECT_LT(fitted, text.size()) << "the BIOS buffer took all 32 keys";
    EXPECT_EQ(keyboard_buffer(), text.substr(0, fitted)) << "the buffer holds the first keys, in order";

    // Buffer full: a resend of the rest applies nothing; keys after a gap wait too.
    EXPECT_EQ(type(*after_first, text.substr(fitted)), *after_first);
    EXPECT_EQ(type(static_cast<std::uint16_t>(*after_first + 3), text.substr(fitted + 3)), *after_first);
    EXPECT_EQ(keyboard_buffer(), text.substr(0, fitted));

    // DOS reads again: resending from the acknowledged key gets everything typed once.
    put_file(station->dir, "HOLD.GO");
    ASSERT_TRUE(type_all(3000, text)) << "not all keys were acknowledged; waiting: " << keyboard_buffer().value_or("?")
                                      << "\n"
                                      << screen_text();
    const auto echoed = [] {
        const auto lines = link->screen_lines();
        if (!lines) return false;
        const auto typed = std::count_if(lines->begin(), lines->end(), [](const std::string& line) {
            return line.rfind("C:\\>ECHO ABCDEFGHIJKLMNOPQRSTUVWXYZ ", 0) == 0;
        });
        const auto output = std::count_if(lines->begin(), lines->end(), [](const std::string& line) {
            return line.rfind("ABCDEFGHIJKLMNOPQRSTUVWXYZ ", 0) == 0;
        });
        return typed == 1 && output == 1;
    };
    EXPECT_TRUE(eventually(echoed, 10s)) << "the line was not typed whole, once\n" << screen_text();
}

// Eight consoles are remembered.  A ninth takes the place of the one with the oldest
// counter, and that counter becomes the floor for every console not remembered: a request
// recorded from the forgotten console is not taken again.
TEST_F(SignedStation, ForgetsTheOldestConsoleWithoutOpeningItToReplays) {
    signer.emplace(*link, key, 10'000'000);  // this console stays above the others
    ASSERT_TRUE(signer->ask(Signed{}));
    std::vector<AgentLink> consoles;
    for (int i = 0; i < 8; ++i) {
        auto console = link_from("127.0.0." + std::to_string(3 + i));
        ASSERT_TRUE(console) << "no registration for 127.0.0." << 3 + i;
        consoles.push_back(std::move(*console));
    }
    const auto counter_of = [](int i) { return std::uint64_t{2'000'000} + static_cast<std::uint64_t>(i) * 1000; };
    Bytes recorded;
    for (int i = 0; i < 7; ++i) {  // with this console, the table is full
        SignedLink console(consoles[static_cast<std::size_t>(i)], key, counter_of(i));
        Signed status;
        const Bytes packet = console.packet(status);
        console.send_bytes(packet);
        ASSERT_TRUE(console.answer_to(status.counter, Clock::now() + 1s)) << "console " << i;
        if (i == 0) recorded = packet;
    }
    SignedLink ninth(consoles[7], key, counter_of(7));
    ASSERT_TRUE(ninth.ask(Signed{})) << "a ninth console was refused";

    SignedLink first(consoles[0], key, counter_of(0) + 1);
    first.send_bytes(recorded);
    EXPECT_FALSE(first.answer_to(counter_of(0), Clock::now() + 500ms)) << "the forgotten console's request taken again";
    Signed below;
    below.counter = counter_of(0) - 1000;
    EXPECT_FALSE(first.ask(below, 500ms)) << "a console not remembered was taken below the floor";
    EXPECT_TRUE(first.ask(Signed{})) << "the forgotten console, its counter above the floor, was refused";
    EXPECT_TRUE(signer->ask(Signed{})) << "the console with the newest counter was forgotten";
}

// Round trips of signed and unsigned block reads through the server, printed for the
// record; nothing is asserted on time.
TEST_F(SignedStation, SignedAndUnsignedReplyTimes) {
    const auto median_ms = [](auto read) {
        std::vector<double> times;
        for (int i = 0; i < 100; ++i) {
            const auto start = Clock::now();
            if (!read(static_cast<std::uint16_t>((i % 8) * block_size))) return -1.0;
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double plain = median_ms([](std::uint16_t offset) { return link->read_block(0xB800, offset).has_value(); });
    const double signed_ms =
        median_ms([](std::uint16_t offset) { return signer->ask(signed_block_read(0xB800, offset)).has_value(); });
    ASSERT_GT(plain, 0) << "an unsigned block read went unanswered";
    ASSERT_GT(signed_ms, 0) << "a signed block read went unanswered";
    std::printf("block read round trip, median of 100: unsigned %.2f ms, signed %.2f ms\n", plain, signed_ms);
}

// Reboot requests, on a DOSBox of the test's own that loads KAGENT /K: /R from its
// AUTOEXEC (here its batch file).  DOSBox 0.74 carries out a warm boot by quitting, so the test
// plays the PC coming back: it starts the same DOSBox again, and the agent answers again.
class SignedReboot : public StationTest {
protected:
    struct Pc {
        std::filesystem::path dir;
        std::unique_ptr<Dosbox> dosbox;
        std::optional<Node> node;
    };

    static std::filesystem::path pc_dir() {
        return std::filesystem::temp_directory_path() / ("kagent-reboot-" + std::to_string(::getpid()));
    }

    // Boots the PC; its node once KAGENT has printed it.
    static void boot(Pc& pc, int boot_number) {
        const std::string output = "BOOT" + std::to_string(boot_number) + ".TXT";
        const auto port = station->server.substr(station->server.find(':') + 1);
        pc.dosbox = std::make_unique<Dosbox>(
            pc.dir, true,
            std::vector<std::string>{"ipxnet connect 127.0.0.1 " + port, "KAGENT /K:KEY.BIN /R > " + output}, false);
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

TEST_F(SignedReboot, RefusedWithoutTheKeyCarriedOutWithIt) {
    Pc pc{pc_dir(), nullptr, std::nullopt};
    std::filesystem::create_directories(pc.dir);
    std::filesystem::copy_file(station->dir / "KAGENT.COM", pc.dir / "KAGENT.COM",
                               std::filesystem::copy_options::overwrite_existing);
    const Key key = random_key();
    put_file(pc.dir, "KEY.BIN", key_file_text(key));
    boot(pc, 1);
    ASSERT_TRUE(pc.node) << file_text(pc.dir / "dosbox.log");

    AgentLink to_pc(*IpxnetClient::connect(station->server, 2s), *pc.node);
    SignedLink signer(to_pc, key, 5'000'000);
    ASSERT_TRUE(signer.ask(Signed{})) << "the PC's agent does not answer";
    EXPECT_NE(file_text(pc.dir / "BOOT1.TXT").find("Unsigned requests are refused (/R)."), std::string::npos);
    EXPECT_FALSE(to_pc.ask(to_pc.tagged_status(), 500ms)) << "/R answered an unsigned request";

    // Refused: unsigned, and signed with another key.  The PC keeps running and answering.
    Request plain;
    plain.command = reboot_request;
    to_pc.send(plain);
    Signed wrong;
    wrong.command = reboot_request;
    wrong.key = random_key();
    EXPECT_FALSE(signer.ask(wrong, 500ms));
    EXPECT_FALSE(pc.dosbox->wait_end(4s)) << "DOSBox went down on a refused reboot request";
    ASSERT_TRUE(signer.ask(Signed{})) << "no longer answering";

    // With the key: the answer first, then the warm boot.
    Signed reboot;
    reboot.command = reboot_request;
    const auto reply = signer.ask(reboot);
    ASSERT_TRUE(reply) << "no answer before the reboot";
    EXPECT_EQ(reply->record(0), reboot_request);
    ASSERT_TRUE(pc.dosbox->wait_end(15s)) << "DOSBox did not restart";
    EXPECT_NE(file_text(pc.dir / "dosbox.log").find("Reboot requested"), std::string::npos)
        << "DOSBox ended for another reason:\n"
        << file_text(pc.dir / "dosbox.log");

    boot(pc, 2);
    ASSERT_TRUE(pc.node) << "did not come back\n" << file_text(pc.dir / "dosbox.log");
    AgentLink after(*IpxnetClient::connect(station->server, 2s), *pc.node);
    SignedLink signer_after(after, key, signer.next_counter());
    EXPECT_TRUE(signer_after.ask(Signed{})) << "the agent does not answer after coming back";

    // Typed through the agent itself: it unloads, the keyed copy too, and falls silent.
    Signed probe = keys_from(0, "");
    ASSERT_TRUE(signer_after.ask(probe));
    const std::string unload = "KAGENT /U > UNLOAD.TXT\r";
    std::uint16_t next = 0;
    const auto typed = [&] {
        if (next < unload.size())
            if (const auto reply = signer_after.ask(keys_from(next, std::string_view(unload).substr(next))))
                next = reply->record_word(2);
        return next >= unload.size();
    };
    ASSERT_TRUE(eventually(typed, 10s)) << "the keys were not all taken";
    EXPECT_TRUE(eventually([&] { return file_text(pc.dir / "UNLOAD.TXT").find("KAGENT unloaded.") != std::string::npos; },
                           10s))
        << file_text(pc.dir / "UNLOAD.TXT");
    EXPECT_FALSE(signer_after.ask(Signed{}, 500ms)) << "still answering after KAGENT /U";
    pc.dosbox.reset();
    std::filesystem::remove_all(pc.dir);
}

// Key files KAGENT refuses, in one-off DOSBoxes without IPX: nothing stays resident.
class KeyFile : public StationTest {};

TEST_F(KeyFile, OnlyAFileOfExactly32BytesIsTaken) {
    struct Case {
        const char* name;
        const char* args;
        const char* message;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"31 bytes", "/K:KEY31.BIN", "KAGENT: the key file must hold exactly 32 bytes, agent not loaded.", 7},
        {"33 bytes", "/K:KEY33.BIN", "KAGENT: the key file must hold exactly 32 bytes, agent not loaded.", 7},
        {"empty", "/K:KEY0.BIN", "KAGENT: the key file must hold exactly 32 bytes, agent not loaded.", 7},
        {"missing", "/K:NONE.BIN", "KAGENT: cannot read the key file (/K:), agent not loaded.", 7},
        {"no name", "/K:", "KAGENT /U           unload it", 6},
        {"/R without a key", "/R", "KAGENT: /R needs a key file (/K:file) or a station key (/S:file), agent not loaded.", 6},
        {"a good key, but no IPX", "/K:KEY32.BIN /R", "KAGENT: no IPX driver found, agent not loaded.", 1},
    };
    const auto dir = std::filesystem::temp_directory_path() / ("kagent-keyfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(station->dir / "KAGENT.COM", dir / "KAGENT.COM",
                               std::filesystem::copy_options::overwrite_existing);
    for (const int size : {0, 31, 32, 33}) put_file(dir, "KEY" + std::to_string(size) + ".BIN", std::string(size, 'k'));
    std::vector<std::string> commands = {"mem > MEM0.TXT"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string file = "CASE" + std::to_string(i) + ".TXT";
        std::string lines = std::string("KAGENT.COM ") + cases[i].args + " > " + file + "\r\n";
        for (int code = 0; code < 8; ++code)
            lines += "if errorlevel " + std::to_string(code) + " if not errorlevel " + std::to_string(code + 1) +
                     " echo exit " + std::to_string(code) + " >> " + file + "\r\n";
        put_file(dir, "RUN" + std::to_string(i) + ".BAT", lines);
        commands.push_back("call RUN" + std::to_string(i) + ".BAT");
    }
    commands.push_back("mem > MEM1.TXT");
    ASSERT_TRUE(run_dosbox_once(dir, false, commands, 30s)) << "DOSBox did not finish";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto output = file_text(dir / ("CASE" + std::to_string(i) + ".TXT"));
        EXPECT_EQ(contains_all(output, {cases[i].message, "exit " + std::to_string(cases[i].exit_code)}), "");
        EXPECT_EQ(output.find("kkkk"), std::string::npos) << "the key is shown";
    }
    EXPECT_FALSE(file_text(dir / "MEM0.TXT").empty());
    EXPECT_EQ(file_text(dir / "MEM0.TXT"), file_text(dir / "MEM1.TXT")) << "something stayed resident";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dosagent
