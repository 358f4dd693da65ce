// The choices remembered between runs: where the state file lives, what it holds, files that
// are damaged or unreadable ignored with one line, the command line and the configuration
// file winning for their run while the remembered choice stays for the runs after.
#include "watch/ui/remembered_choices.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace watch;

class RememberedChoices : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-watch-state-" + std::to_string(::getpid()));
        fs::create_directories(dir / "config" / "kestro");
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        file = default_state_file();
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(dir);
    }
    options parsed(std::vector<const char*> args) {
        args.insert(args.begin(), "kestro-watch");
        options o;
        EXPECT_EQ(parse_options(static_cast<int>(args.size()), args.data(), o), std::nullopt);
        return o;
    }
    static std::string text_of(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir, file;
};

TEST_F(RememberedChoices, LiveInTheStateFolderApartFromTheConfiguration) {
    EXPECT_EQ(file, dir / "state" / "kestro" / "watch.state");
    ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored, as the XDG rules say
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    ::setenv("HOME", "/home/alice", 1);
    EXPECT_EQ(default_state_file(), fs::path("/home/alice/.local/state/kestro/watch.state"));
    if (home) ::setenv("HOME", saved.c_str(), 1);
    else ::unsetenv("HOME");
}

TEST_F(RememberedChoices, ARunStartsWithThemAndWhatIsGivenWinsForItsRunOnly) {
    std::string problem;
    EXPECT_EQ(read_choices(file, problem), choices{});
    EXPECT_EQ(problem, "") << "no file yet is nothing to say";

    // The first run: defaults, then changed with keys.
    const options first = parsed({});
    const choices start = starting_choices(first, {});
    EXPECT_EQ(start, (choices{sort_column::menu, false, 0, thumbnail_choice::automatic, state_filter::all}));
    const choices changed{sort_column::name, true, 2, thumbnail_choice::text, state_filter::silent};
    ASSERT_TRUE(write_choices(file, to_remember({}, start, changed), problem)) << problem;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const choices remembered = read_choices(file, problem);
    EXPECT_EQ(remembered, changed) << text_of(file);

    // The next run: the configuration file sets the sort, the command line the zoom; those win,
    // the rest is as remembered.
    const std::string config = "sort = state\n";
    std::ofstream(dir / "config" / "kestro" / "watch.conf") << config;
    const options second = parsed({"--zoom", "-1"});
    const choices again = starting_choices(second, remembered);
    EXPECT_EQ(again, (choices{sort_column::state, true, -1, thumbnail_choice::text, state_filter::silent}));
    // Only the thumbnails are changed while it runs: the sort and zoom given for this run are
    // not remembered over the ones chosen before.
    choices now = again;
    now.thumbnails = thumbnail_choice::picture;
    EXPECT_EQ(to_remember(remembered, again, now),
              (choices{sort_column::name, true, 2, thumbnail_choice::picture, state_filter::silent}));
    // Changed while running, a given one is remembered like any other.
    now.zoom = 3;
    EXPECT_EQ(to_remember(remembered, again, now).zoom, 3);
    EXPECT_EQ(text_of(dir / "config" / "kestro" / "watch.conf"), config) << "the configuration file is never written";
}

TEST_F(RememberedChoices, AFilterByTheLastRunsMarksOrControlStartsAsEveryState) {
    const options o = parsed({});
    for (const state_filter f : {state_filter::marked, state_filter::in_control})
        EXPECT_EQ(starting_choices(o, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, f}).state, state_filter::all);
    EXPECT_EQ(starting_choices(o, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, state_filter::no_route}).state,
              state_filter::no_route);
}

TEST_F(RememberedChoices, DamagedOrUnreadableFilesAreIgnoredWithOneLine) {
    struct Case {
        const char* text;
        bool damaged;
    } cases[] = {
        {"# kept\n\nsort = round-trip\nreverse = false\nzoom = -4\nthumbnails = auto\nfilter = no-route\n", false},
        {"sort = sideways\n", true},
        {"zoom = 5\n", true},
        {"zoom = 1x\n", true},
        {"reverse = yes\n", true},
        {"colour = red\n", true},
        {"sort name\n", true},
        {"sort = name\n\x1b]52;c;UFdORUQK\a\n", true},
    };
    fs::create_directories(file.parent_path());
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.text;
        std::string problem;
        const choices got = read_choices(file, problem);
        if (c.damaged) {
            EXPECT_EQ(got, choices{}) << c.text;
            EXPECT_NE(problem.find("damaged"), std::string::npos) << c.text;
        } else {
            EXPECT_EQ(got, (choices{sort_column::round_trip, false, -4, thumbnail_choice::automatic, state_filter::no_route}));
            EXPECT_EQ(problem, "");
        }
        EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
    }
    fs::remove(file);
    fs::create_directories(file);  // a folder where the file should be
    std::string problem;
    EXPECT_EQ(read_choices(file, problem), choices{});
    EXPECT_NE(problem.find("cannot be read"), std::string::npos) << problem;
    choices one;
    one.sort = sort_column::name;
    EXPECT_FALSE(write_choices(file, one, problem));
}

}  // namespace
