// KAGENT.COM's session commands end to end in DOSBox: a message box on the DOS prompt that a
// key pressed at the PC's own keyboard takes away (the key going no further), the prompt then
// exactly as it was; a lock that ignores that keyboard while a console's keys still arrive,
// and the keyboard back after unlock; a lock that outlives its console and ends at its time
// limit; refusals with their reasons; in a graphics mode a message refused and a lock that
// leaves the picture alone; none taken outside a session; the station's log of it all
// (KAGENT /J); the state and, with /W, the node as the hardware address in a session's status
// replies.  CMake runs DosCommands through scripts/dosbox-station.sh --keyboard (the PC's
// window on an X display of its own, keys pressed there with xdotool), with the DOS session
//     KWAIT KEY.GO, KAGENT /U, KAGENT /S:STATION.KEY /C:CONSOLES.TXT /L:10 /W > SESSION.TXT, dir
// (and the time limit's test with /L:3S on a station of its own). The tests run in the order
// written.
#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "dosagent/tests/session_console.hpp"
#include "dosagent/tests/station_fixture.hpp"

namespace dosagent {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t locked_bit = 1, message_bit = 2;

std::string public_line(const noise::key_pair& pair) {
    std::string out(sodium_base64_encoded_len(32, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), pair.public_key.data(), 32, sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.find('\0'));
    return "kestro-x25519 " + out + " teacher@console";
}

// A request with text after its record: bytes 6-7 the text's length.
Bytes with_text(std::uint8_t command, std::uint16_t offset, const std::string& text) {
    Bytes r = request_record(command, offset, 0, static_cast<std::uint16_t>(text.size()));
    r.insert(r.end(), text.begin(), text.end());
    return r;
}

// Keys pressed at the PC's own keyboard: xdotool's words ("x", "Return", or type TEXT).
void press(const std::string& xdotool_words) {
    const char* display = std::getenv("KESTRO_DOS_DISPLAY");
    ASSERT_TRUE(display && *display) << "run through dosbox-station.sh --keyboard";
    const std::string command = "DISPLAY=" + std::string(display) + " xdotool " + xdotool_words;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class DosCommands : public StationTest {
protected:
    static void SetUpTestSuite() {
        StationTest::SetUpTestSuite();
        noise::start();
    }
    void SetUp() override {
        StationTest::SetUp();
        if (!std::getenv("KESTRO_DOS_DISPLAY") || !*std::getenv("KESTRO_DOS_DISPLAY"))
            GTEST_SKIP() << "no DOS workstation: no keyboard to press keys at (dosbox-station.sh --keyboard)";
    }

    static SessionConsole console() { return SessionConsole(*link, teacher); }

    // A request in the session and its reply, asked again when a datagram is lost on a loaded
    // machine (every request here may be: the same message, lock or unlock again changes nothing).
    static std::optional<Bytes> ask(SessionConsole& c, const Bytes& request) {
        for (int attempt = 0; attempt < 3; ++attempt)
            if (auto reply = c.ask(request); reply && reply->size() >= record_size) return reply;
        return std::nullopt;
    }
    static std::optional<Bytes> status(SessionConsole& c) { return ask(c, request_record('3')); }
    // The whole text page and the cursor (the status reply's bytes 8-9), read in a session.
    static std::optional<Bytes> page(SessionConsole& c) {
        Bytes p;
        for (std::uint16_t offset = 0; offset < 4096; offset += block_size) {
            const auto block = c.read_block(0xB800, offset);
            if (!block) return std::nullopt;
            p.insert(p.end(), block->begin(), block->end());
        }
        p.resize(4000);
        const auto s = status(c);
        if (!s) return std::nullopt;
        p.insert(p.end(), s->begin() + 8, s->begin() + 10);
        return p;
    }
    // The whole of mode 12h's A000h as GFXTEST draws it: squares of 16x16 pixels, in white and black.
    static bool checkerboard_whole(SessionConsole& c) {
        for (std::uint16_t offset = 0; offset < 38400; offset += block_size) {
            const auto block = c.read_block(0xA000, offset);
            if (!block) return false;
            for (std::size_t i = 0; i < block_size && offset + i < 38400; ++i) {
                const std::size_t line = (offset + i) / 80, column = (offset + i) % 80;
                if ((*block)[i] != (((line / 16) ^ (column / 2)) & 1 ? 0xFF : 0x00)) return false;
            }
        }
        return true;
    }
    static std::uint8_t state(SessionConsole& c) {
        const auto s = status(c);
        return s ? (*s)[4] : 0xFF;
    }
    static std::string dump(SessionConsole& c) {
        std::string out;
        if (const auto lines = c.screen_lines())
            for (const auto& line : *lines) out += line + "\n";
        return out;
    }

    // The station's log (KAGENT /J at the DOS prompt, typed by a console, into LOG.TXT) once its
    // last line is one ending in `last`.
    static std::string station_log(SessionConsole& c, const std::string& last) {
        std::filesystem::remove(station->dir / "LOG.TXT");
        EXPECT_TRUE(c.type("KAGENT /J > LOG.TXT\r"));
        std::string log;
        EXPECT_TRUE(eventually([&] {
            log = file_text(station->dir / "LOG.TXT");
            return log.ends_with(last + "\r\n");
        }, 15s)) << log;
        return log;
    }
    // How the log names this test's console: its key's fingerprint, its comment, its address.
    static std::string teacher_words() {
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), teacher.public_key.data(), 32);
        std::string base64(sodium_base64_encoded_len(digest.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
        sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
        base64.resize(base64.find('\0'));
        std::string node;
        for (const std::uint8_t b : link->node()) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            node += hex;
        }
        return "from console SHA256:" + base64 + " (teacher@console) at [00000000] [" + node + "]";
    }

    static inline noise::key_pair teacher = noise::generate_key_pair();
    static inline bool ready = false;
};

TEST_F(DosCommands, TheAgentLoadsWithItsStationKeyAndTheTeachersConsole) {
    Bytes seed(32);
    randombytes_buf(seed.data(), seed.size());
    put_file(station->dir, "STATION.RND", std::string(seed.begin(), seed.end()));
    put_file(station->dir, "CONSOLES.TXT", public_line(teacher) + "\r\n");
    put_file(station->dir, "KEY.GO");
    ASSERT_TRUE(eventually([] { return file_text(station->dir / "SESSION.TXT").find("PC): 1.") != std::string::npos; },
                           30s))
        << file_text(station->dir / "SESSION.TXT");
    SessionConsole c = console();
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(eventually([&] { return c.screen_shows("C:\\>"); }, 15s)) << dump(c);
    ready = true;
}

TEST_F(DosCommands, AMessageOnTheDosPromptGoesWithAKeyAtThePcAndThePromptIsExactlyAsItWas) {
    ASSERT_TRUE(ready);
    SessionConsole c = console();
    ASSERT_TRUE(c.open());
    const auto before = page(c);
    ASSERT_TRUE(before);

    const auto shown = ask(c, with_text('M', 0x0102, "Hello from the front desk.\nSave your work."));
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)[0], 'M');
    EXPECT_EQ((*shown)[2] | (*shown)[3] << 8, 0x0102);
    EXPECT_EQ((*shown)[4], message_bit);
    EXPECT_TRUE(c.screen_shows(" Message ")) << dump(c);
    EXPECT_TRUE(c.screen_shows("Hello from the front desk.")) << dump(c);
    EXPECT_TRUE(c.screen_shows("Save your work.")) << dump(c);
    EXPECT_TRUE(c.screen_shows("Press any key")) << dump(c);
    EXPECT_EQ(state(c), message_bit);

    press("key x");
    EXPECT_TRUE(eventually([&] { return page(c) == before; }, 10s)) << "the prompt, cell for cell, and the cursor:\n"
                                                                    << dump(c);
    EXPECT_EQ(state(c), 0) << "the message went";
    // The key went no further: the prompt is as it was, and DOS takes the next keys whole.
    press("type --delay 50 'echo after'");
    press("key Return");
    EXPECT_TRUE(eventually([&] { return c.screen_shows("C:\\>echo after"); }, 10s)) << dump(c);
}

TEST_F(DosCommands, TheKeyboardIsIgnoredWhileLockedAConsolesKeysStillArriveAndItIsBackAfterUnlock) {
    ASSERT_TRUE(ready);
    SessionConsole c = console();
    ASSERT_TRUE(c.open());
    const auto locked = ask(c, with_text('L', 0, ""));
    ASSERT_TRUE(locked);
    EXPECT_EQ((*locked)[0], 'L');
    EXPECT_EQ((*locked)[4], locked_bit);
    EXPECT_EQ((*locked)[6] | (*locked)[7] << 8, 600) << "the /L:10 limit (minutes), in seconds";
    EXPECT_TRUE(c.screen_shows("This station is locked by the administrator.")) << dump(c);

    press("type --delay 50 'echo typed here'");
    press("key Return");
    ASSERT_TRUE(c.type("ECHO FROM THE CONSOLE\r"));
    EXPECT_TRUE(eventually([&] { return c.screen_shows("FROM THE CONSOLE"); }, 10s)) << dump(c);
    EXPECT_FALSE(c.screen_shows("typed here")) << "keys at the PC went nowhere:\n" << dump(c);

    const auto unlocked = ask(c, request_record('U'));
    ASSERT_TRUE(unlocked);
    EXPECT_EQ((*unlocked)[4], 0);
    // Its copies too, where DOS's output scrolled the screen under it: no frame left anywhere.
    EXPECT_FALSE(c.screen_shows(" Locked ") || c.screen_shows("\xBA") || c.screen_shows("\xCD\xCD")) << dump(c);
    press("type --delay 50 'echo back again'");
    press("key Return");
    EXPECT_TRUE(eventually([&] { return c.screen_shows("back again"); }, 10s)) << dump(c);
}

TEST_F(DosCommands, ALockOutlivesItsConsoleAndAnotherSessionUnlocksIt) {
    ASSERT_TRUE(ready);
    {
        SessionConsole c = console();
        ASSERT_TRUE(c.open());
        const auto locked = ask(c, with_text('L', 0, "Eyes to the front, please."));
        ASSERT_TRUE(locked);
        EXPECT_EQ((*locked)[4], locked_bit);
    }  // that console is gone
    SessionConsole watcher = console();
    ASSERT_TRUE(watcher.open());
    EXPECT_TRUE(watcher.screen_shows("Eyes to the front, please.")) << dump(watcher);
    EXPECT_EQ(state(watcher), locked_bit);
    // A message that comes meanwhile waits for the lock to end, then shows.
    const auto kept = ask(watcher, with_text('M', 9, "After the lock."));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)[4], locked_bit);
    EXPECT_FALSE(watcher.screen_shows("After the lock.")) << dump(watcher);
    ASSERT_TRUE(ask(watcher, request_record('U')));
    EXPECT_EQ(state(watcher), message_bit);
    EXPECT_FALSE(watcher.screen_shows("Eyes to the front")) << dump(watcher);
    EXPECT_TRUE(watcher.screen_shows("After the lock.")) << dump(watcher);
    ASSERT_TRUE(ask(watcher, with_text('M', 9, "")));  // withdrawn
    EXPECT_EQ(state(watcher), 0);
    EXPECT_FALSE(watcher.screen_shows(" Message ")) << dump(watcher);
}

// Run on a station of its own whose agent has /L:3S (dosagent.lock_limit): the other tests
// need a lock that lasts as long as they take on a loaded machine.
TEST_F(DosCommands, ALockEndsByItselfAtItsTimeLimitAndTheKeyboardIsBack) {
    ASSERT_TRUE(ready);
    {
        SessionConsole c = console();
        ASSERT_TRUE(c.open());
        const auto locked = ask(c, with_text('L', 0, "Eyes to the front, please."));
        ASSERT_TRUE(locked);
        EXPECT_EQ((*locked)[4], locked_bit);
        EXPECT_EQ((*locked)[6] | (*locked)[7] << 8, 3) << "the /L:3S limit, in seconds";
    }  // that console is gone
    SessionConsole watcher = console();
    ASSERT_TRUE(watcher.open());
    EXPECT_TRUE(eventually([&] { return state(watcher) == 0; }, 20s)) << "still locked past its limit";
    EXPECT_FALSE(watcher.screen_shows("Eyes to the front")) << dump(watcher);
    press("type --delay 50 'echo free again'");
    press("key Return");
    EXPECT_TRUE(eventually([&] { return watcher.screen_shows("free again"); }, 10s)) << dump(watcher);
    const std::string log = station_log(watcher, "lock: ended by itself: its time limit ran out");
    EXPECT_NE(log.find("lock " + teacher_words() + ": locked, ends by itself in 3 s\r\n"), std::string::npos) << log;
}

TEST_F(DosCommands, AStatusInASessionSaysTheStateAndWithWTheNodeAsTheCardsAddress) {
    ASSERT_TRUE(ready);
    SessionConsole c = console();
    const auto confirmation = c.open();
    ASSERT_TRUE(confirmation);
    ASSERT_EQ(confirmation->size(), record_size + 6) << "the confirmation is a status reply too";
    EXPECT_EQ(Bytes(confirmation->begin() + record_size, confirmation->end()), Bytes(station->node.begin(), station->node.end()));
    ASSERT_TRUE(ask(c, with_text('L', 0, "")));
    EXPECT_EQ(state(c), locked_bit);
    ASSERT_TRUE(ask(c, request_record('U')));
}

TEST_F(DosCommands, RefusalsSayTheirReason) {
    ASSERT_TRUE(ready);
    SessionConsole c = console();
    ASSERT_TRUE(c.open());
    struct sample {
        const char* what;
        Bytes request;
        std::uint8_t reason;
    };
    const sample samples[] = {
        {"power off without APM (DOSBox has none)", request_record('P'), 9},
        {"a line of 61 characters", with_text('M', 1, std::string(61, 'x')), 5},
        {"nine lines", with_text('M', 1, "1\n2\n3\n4\n5\n6\n7\n8\n9"), 5},
        {"a length that is not the text's", [] {
             Bytes r = with_text('M', 1, "hi");
             r[6] = 9;
             return r;
         }(), 5},
        {"an unknown command", request_record('Q'), 4},
    };
    for (const sample& s : samples) {
        const auto reply = ask(c, s.request);
        ASSERT_TRUE(reply) << s.what;
        EXPECT_EQ((*reply)[0], refusal_code) << s.what;
        EXPECT_EQ((*reply)[2], s.reason) << s.what;
    }
    EXPECT_EQ(state(c), 0);
    expect_still_answering();
}

TEST_F(DosCommands, InAGraphicsModeAMessageIsRefusedWithTheReasonAndALockTakesNoNotice) {
    ASSERT_TRUE(ready);
    SessionConsole c = console();
    ASSERT_TRUE(c.open());
    ASSERT_TRUE(c.type("GFXTEST 60\r"));
    ASSERT_TRUE(eventually([&] {
        const auto s = status(c);
        return s && (*s)[1] == 0x12;
    }, 15s)) << "GFXTEST's mode 12h";
    ASSERT_TRUE(eventually([&] { return checkerboard_whole(c); }, 15s)) << "GFXTEST's picture drawn";
    const auto message = ask(c, with_text('M', 7, "Look up"));
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)[0], refusal_code);
    EXPECT_EQ((*message)[2], 7) << "not possible in a graphics mode";
    const auto locked = ask(c, with_text('L', 0, ""));
    ASSERT_TRUE(locked);
    EXPECT_EQ((*locked)[0], 'L');
    EXPECT_EQ((*locked)[4], locked_bit) << "the keyboard locked, no notice drawn";
    EXPECT_TRUE(checkerboard_whole(c)) << "GFXTEST's picture, untouched by the lock";
    ASSERT_TRUE(ask(c, request_record('U')));
    ASSERT_TRUE(c.type("\r"));  // GFXTEST ends at a key, back to text
    EXPECT_TRUE(eventually([&] {
        const auto s = status(c);
        return s && (*s)[1] == 0x03;
    }, 15s));
    EXPECT_TRUE(eventually([&] { return c.screen_shows("C:\\>"); }, 10s)) << dump(c);
}

}  // namespace
}  // namespace dosagent

namespace dosagent {
namespace {

// Outside a session the commands are dropped unanswered (a plain request says nobody), and
// nothing shows: the plain form stays as it was.
TEST_F(DosCommands, NoCommandIsTakenOutsideASession) {
    ASSERT_TRUE(ready);
    for (const std::uint8_t command : {'M', 'L', 'U', 'P'}) {
        Request plain;
        plain.command = command;
        plain.offset = 1;
        if (command == 'M' || command == 'L') {
            plain.quantity = 2;
            plain.size += 2;
        }
        link->send(plain);
    }
    // The agent answers in order: once the status after them is answered, so would they be.
    const Request after = link->tagged_status();
    link->send(after);
    const auto deadline = Clock::now() + 10s;
    bool answered = false;
    while (!answered) {
        const auto reply = link->next_reply(deadline);
        ASSERT_TRUE(reply) << "the status request after the commands was not answered";
        const std::uint8_t command = reply->record(0);
        EXPECT_TRUE(command == status_request || command == block_read) << "a plain " << command << " was answered";
        answered = command == status_request && reply->record_word(2) == after.offset;
    }
    SessionConsole c = console();
    ASSERT_TRUE(c.open());
    EXPECT_EQ(state(c), 0);
    EXPECT_FALSE(c.screen_shows(" Message ") || c.screen_shows(" Locked ")) << dump(c);
}

// Each line: the date and time, what, who (or nothing when the station did it by itself), and
// what came of it; the commands above in the order given.
TEST_F(DosCommands, TheStationLogsEachCommandWithWhenWhatWhoAndWhatCameOfIt) {
    ASSERT_TRUE(ready);
    SessionConsole c = console();
    ASSERT_TRUE(c.open());
    const std::string log = station_log(c, "unlock " + teacher_words() + ": unlocked");
    const std::string who = teacher_words();
    const std::string in_order[] = {
        "message 258 " + who + ": shown\r\n",
        "message 258: taken away by a key at the station\r\n",
        "lock " + who + ": locked, ends by itself in 600 s\r\n",
        "unlock " + who + ": unlocked\r\n",
        "lock " + who + ": locked, ends by itself in 600 s\r\n",
        "message 9 " + who + ": kept until the lock ends\r\n",
        "unlock " + who + ": unlocked\r\n",
        "message 9 " + who + ": withdrawn\r\n",
        "lock " + who + ": locked, ends by itself in 600 s\r\n",
        "unlock " + who + ": unlocked\r\n",
        "power off " + who + ": refused: no power management (APM) to switch off with\r\n",
        "message 1 " + who + ": refused: malformed (a text past its limits, or a length not its own)\r\n",
        "message 7 " + who + ": refused: the screen is in a graphics mode\r\n",
    };
    std::size_t at = 0;
    for (const std::string& line : in_order) {
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "after byte " << at << ": " << line << "\n" << log;
        at = found + line.size();
    }
    EXPECT_EQ(log.find("unlock " + who + ": was not locked"), std::string::npos) << log;
    // The time: the date DOS had at load and the BIOS clock, as DOS shows them.
    const std::regex line_form(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (message \d+|lock|unlock|power off)( from console SHA256:[A-Za-z0-9+/]{43} \(teacher@console\) at \[00000000\] \[[0-9A-F]{12}\])?: .+$)");
    std::istringstream lines(log);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        EXPECT_TRUE(std::regex_match(line, line_form)) << line;
        ++count;
    }
    EXPECT_GE(count, 14);
}

}  // namespace
}  // namespace dosagent

namespace dosagent {
namespace {

// Run on the station of the time limit's test, whose agent was loaded on 2024-02-28 at noon
// (SETCLOCK before it): the clock put a few seconds before midnight, the log's lines after it
// are dated the leap day, at 00:00.
TEST_F(DosCommands, AfterMidnightTheLogDatesItsLinesTheNextDay) {
    ASSERT_TRUE(ready);
    {
        SessionConsole setter = console();
        ASSERT_TRUE(setter.open());
        ASSERT_TRUE(setter.type("SETCLOCK 23:59:57\r"));
    }  // its session is twelve hours old by the new clock, and gone
    SessionConsole c = console();
    ASSERT_TRUE(eventually([&] { return c.open().has_value(); }, 30s));
    const auto ticks = [&]() -> std::optional<std::uint32_t> {
        const auto block = c.read_block(0x0040, 0x006C);  // the BIOS tick count
        if (!block) return std::nullopt;
        return (*block)[0] | (*block)[1] << 8 | (*block)[2] << 16 | static_cast<std::uint32_t>((*block)[3]) << 24;
    };
    ASSERT_TRUE(eventually([&] {
        const auto t = ticks();
        return t && *t > 0x1800B0 - 18 * 10;
    }, 15s)) << "the clock was not set";
    // A BIOS takes its count back to 0 at midnight (and says so at 0040:0070); DOSBox 0.74's
    // runs on past a day's 1800B0h ticks.
    ASSERT_TRUE(eventually([&] {
        const auto t = ticks();
        return t && (*t < 18 * 60 || *t >= 0x1800B0);
    }, 20s)) << "no midnight";
    ASSERT_TRUE(ask(c, request_record('U')));
    const std::string log = station_log(c, "unlock " + teacher_words() + ": was not locked");
    EXPECT_NE(log.find("2024-02-28 12:0"), std::string::npos) << "the lines before midnight\n" << log;
    const std::size_t last = log.rfind("\r\n", log.size() - 3);
    ASSERT_NE(last, std::string::npos) << log;
    EXPECT_TRUE(log.substr(last + 2).starts_with("2024-02-29 00:0")) << log;
}

}  // namespace
}  // namespace dosagent
