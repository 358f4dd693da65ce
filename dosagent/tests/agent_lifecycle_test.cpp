// Loading and unloading KAGENT.COM in DOS: a second load is refused, KAGENT /U frees it and
// it loads again (with /A: answering fewer or more stations), an unload under a later
// INT 2Fh hook is refused, and without a usable IPX driver or with bad options it does not
// stay at all.  CMake runs AgentLifecycle through
// scripts/dosbox-station.sh with the DOS session "KWAIT LIFE.BAT", "call LIFE.BAT"; the
// tests write LIFE.BAT and read what its commands leave on drive C:.
#include "dosagent/tests/station_fixture.hpp"

#include <unistd.h>
#include <cstdlib>
#include <regex>

namespace dosagent {
namespace {

using namespace std::chrono_literals;

// DOS lines that run KAGENT with `args`, its output to `file`, and then append
// "exit N" with its exit code.
std::string kagent_lines(const std::string& args, const std::string& file) {
    std::string lines = "KAGENT.COM " + args + " > " + file + "\r\n";
    for (int code = 0; code < 8; ++code)
        lines += "if errorlevel " + std::to_string(code) + " if not errorlevel " + std::to_string(code + 1) +
                 " echo exit " + std::to_string(code) + " >> " + file + "\r\n";
    return lines;
}

std::string contains_both(const std::string& text, const std::string& a, const std::string& b) {
    return text.find(a) != std::string::npos && text.find(b) != std::string::npos ? "" : text;
}

// The free conventional memory in KB from the output of DOSBox's MEM; -1 if absent.
long free_kb(const std::string& mem_output) {
    std::smatch match;
    static const std::regex line(R"((\d+) Kb free conventional memory)");
    return std::regex_search(mem_output, match, line) ? std::stol(match[1]) : -1;
}

class AgentLifecycle : public StationTest {
protected:
    std::string file(const std::string& name) const { return file_text(station->dir / name); }
    bool written(const std::string& name, const std::string& text) const {
        return file(name).find(text) != std::string::npos;
    }
    static inline std::optional<AgentLink> other;  // a station at 127.0.0.2
};

TEST_F(AgentLifecycle, LoadsOnceUnloadsAndLoadsAgain) {
    ASSERT_TRUE(link->ask(link->tagged_status())) << "loaded by the harness";
    put_file(station->dir, "LIFE.BAT",
             "mem > MEML.TXT\r\n" + kagent_lines("", "TWICE.TXT") + kagent_lines("/U", "UNLOAD.TXT") +
                 "mem > MEMU.TXT\r\n" + kagent_lines("/U", "NOTLOAD.TXT") + "KWAIT RELOAD.GO\r\n" +
                 kagent_lines("/A:7F000001", "RELOAD.TXT") + "KWAIT ANY.GO\r\n" +
                 kagent_lines("/U", "UNLOAD2.TXT") + kagent_lines("/a:*", "ANY.TXT") + "HOOK2F.COM\r\n" +
                 kagent_lines("/U", "HOOKED.TXT"));
    ASSERT_TRUE(eventually([&] { return written("NOTLOAD.TXT", "exit"); }, 20s))
        << "LIFE.BAT did not run to KWAIT RELOAD.GO";

    EXPECT_EQ(contains_both(file("TWICE.TXT"), "KAGENT is already loaded", "exit 2"), "");
    EXPECT_EQ(contains_both(file("UNLOAD.TXT"), "KAGENT unloaded.", "exit 0"), "");
    EXPECT_EQ(contains_both(file("NOTLOAD.TXT"), "KAGENT is not loaded.", "exit 4"), "");
    EXPECT_GT(free_kb(file("MEMU.TXT")), free_kb(file("MEML.TXT"))) << "unloading gives its memory back";
    EXPECT_FALSE(link->ask(link->tagged_status(), 500ms)) << "still answering after KAGENT /U";

    put_file(station->dir, "RELOAD.GO");
    ASSERT_TRUE(eventually([&] { return written("RELOAD.TXT", "exit"); }, 20s));
    EXPECT_EQ(contains_both(file("RELOAD.TXT"), "[00000000] [" + node_text(station->node) + "]", "exit 0"),
              "");
    EXPECT_NE(file("RELOAD.TXT").find("whose node begins with 7F000001."), std::string::npos);
    EXPECT_TRUE(link->ask(link->tagged_status())) << "not answering after loading again";
    other = link_from("127.0.0.2");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->ask(other->tagged_status(), 500ms)) << "/A:7F000001 answered 127.0.0.2";
}

TEST_F(AgentLifecycle, AnswersEveryStationWithAStar) {
    ASSERT_TRUE(other) << "needs the test before";
    put_file(station->dir, "ANY.GO");
    ASSERT_TRUE(eventually([&] { return written("ANY.TXT", "exit"); }, 20s));
    EXPECT_EQ(contains_both(file("UNLOAD2.TXT"), "KAGENT unloaded.", "exit 0"), "");
    EXPECT_EQ(contains_both(file("ANY.TXT"), "Answering every station on the network.", "exit 0"), "");
    EXPECT_TRUE(other->ask(other->tagged_status()));
    EXPECT_TRUE(link->ask(link->tagged_status()));
}

TEST_F(AgentLifecycle, StaysWhenALaterProgramHooksInt2f) {
    ASSERT_TRUE(eventually([&] { return written("HOOKED.TXT", "exit"); }, 20s));
    EXPECT_EQ(contains_both(file("HOOKED.TXT"), "KAGENT cannot be unloaded", "exit 5"), "");
    expect_still_answering();
}

// Emulators of their own, not on the harness's network: IPX off, or on but not connected.
class AgentRefusal : public StationTest {};

TEST_F(AgentRefusal, DoesNotStayWithoutAUsableIpxDriver) {
    struct Case {
        const char* name;
        bool ipx;
        const char* args;
        const char* message;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"no IPX driver", false, "", "KAGENT: no IPX driver found, agent not loaded.", 1},
        {"unload, no IPX driver", false, "/U", "KAGENT: no IPX driver found", 1},
        {"IPX not on a network", true, "", "KAGENT: IPX is not connected to a network", 1},
        {"IPX not on a network: the first DOSBox starts the server", true, "",
         "IPXNET STARTSERVER port on the DOSBox that serves the", 1},
        {"IPX not on a network: the others join it", true, "", "IPXNET CONNECT host port on the others.", 1},
        {"no IPX driver: the configuration line", false, "", "ipx=true in the [ipx] section", 1},
        {"unload, not loaded", true, "/U", "KAGENT is not loaded.", 4},
        {"unknown option", true, "/X", "KAGENT /U           unload it", 6},
        {"help", false, "/?", "KAGENT /U           unload it", 0},
        {"/A: without a prefix", false, "/A:", "KAGENT /U           unload it", 6},
        {"/A: with an odd number of digits", false, "/A:7F0", "KAGENT /U           unload it", 6},
        {"/A: longer than a node", false, "/A:7F0000010203AA", "KAGENT /U           unload it", 6},
        {"/A: not hex", false, "/A:7G", "KAGENT /U           unload it", 6},
    };
    for (const bool ipx : {false, true}) {
        SCOPED_TRACE(ipx ? "IPX on, not connected" : "IPX off");
        const auto dir = std::filesystem::temp_directory_path() /
                         ("kagent-refusal-" + std::to_string(::getpid()) + (ipx ? "-ipx" : "-noipx"));
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(station->dir / "KAGENT.COM", dir / "KAGENT.COM",
                                   std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> commands = {"mem > MEM0.TXT"};
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].ipx != ipx) continue;
            const std::string file = "CASE" + std::to_string(i) + ".TXT";
            put_file(dir, "RUN" + std::to_string(i) + ".BAT", kagent_lines(cases[i].args, file));
            commands.push_back("call RUN" + std::to_string(i) + ".BAT");
        }
        commands.push_back("mem > MEM1.TXT");
        ASSERT_TRUE(run_dosbox_once(dir, ipx, commands, 30s)) << "DOSBox did not finish";

        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].ipx != ipx) continue;
            SCOPED_TRACE(cases[i].name);
            const auto output = file_text(dir / ("CASE" + std::to_string(i) + ".TXT"));
            EXPECT_EQ(contains_both(output, cases[i].message, "exit " + std::to_string(cases[i].exit_code)),
                      "");
        }
        const auto before = free_kb(file_text(dir / "MEM0.TXT"));
        EXPECT_GT(before, 0);
        EXPECT_EQ(free_kb(file_text(dir / "MEM1.TXT")), before) << "something stayed resident";
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
}  // namespace dosagent
