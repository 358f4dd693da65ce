// The command line and the configuration file: every setting in either, the command line
// winning, and bad settings refused with exit code 2 and nothing of the file's bytes acting
// on the terminal.
#include "watch/ui/options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace watch;

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-watch-options-" + std::to_string(::getpid()));
        fs::create_directories(dir / "kestro");
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir);
    }
    void write_config(const std::string& text) { std::ofstream(dir / "kestro" / "watch.conf") << text; }
    std::optional<int> parse(std::vector<const char*> args, options& o) {
        args.insert(args.begin(), "kestro-watch");
        // Standard error goes to a file: what the program says there is checked as bytes.
        std::fflush(stderr);
        const int saved = ::dup(2);
        std::FILE* f = std::fopen((dir / "stderr").c_str(), "w");
        ::dup2(::fileno(f), 2);
        const auto code = parse_options(static_cast<int>(args.size()), args.data(), o);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(f);
        std::ifstream in(dir / "stderr");
        said.assign(std::istreambuf_iterator<char>(in), {});
        return code;
    }
    fs::path dir;
    std::string said;
};

TEST_F(Options, TheFileGivesEverySettingAndTheCommandLineWins) {
    EXPECT_EQ(default_config_file(), dir / "kestro" / "watch.conf");
    write_config(
        "# the room\ninterval = 2.5\nthumbnails = text\ntheme = light\nsort = state\nreverse = true\nzoom = -1\n"
        "mouse = false\nbell = true\nlog = /tmp/room.log\nidentity = /etc/kestro/room.identity\nsave-dir = /srv/shots\n");
    options o;
    ASSERT_EQ(parse({"room.men"}, o), std::nullopt) << said;
    EXPECT_EQ(o.interval_s, 2.5);
    EXPECT_EQ(o.thumbnails, thumbnail_choice::text);
    EXPECT_EQ(o.theme, theme_choice::light);
    EXPECT_EQ(o.sort, sort_column::state);
    EXPECT_TRUE(o.reverse);
    EXPECT_EQ(o.zoom, -1);
    EXPECT_FALSE(o.mouse);
    EXPECT_TRUE(o.bell);
    EXPECT_EQ(o.log, fs::path("/tmp/room.log"));
    EXPECT_EQ(o.identity_file, "/etc/kestro/room.identity");
    EXPECT_EQ(o.save_dir, fs::path("/srv/shots"));
    EXPECT_EQ(o.menus, std::vector<std::string>{"room.men"});

    options c;
    ASSERT_EQ(parse({"--interval", "1", "--theme", "dark", "--sort", "round-trip", "--no-reverse", "--mouse",
                     "--no-bell", "--thumbnails", "auto"},
                    c),
              std::nullopt)
        << said;
    EXPECT_EQ(c.interval_s, 1);
    EXPECT_EQ(c.theme, theme_choice::dark);
    EXPECT_EQ(c.sort, sort_column::round_trip);
    EXPECT_FALSE(c.reverse);
    EXPECT_TRUE(c.mouse);
    EXPECT_FALSE(c.bell);
    EXPECT_EQ(c.thumbnails, thumbnail_choice::automatic);
    EXPECT_EQ(c.zoom, -1) << "what the command line does not say, the file does";
}

TEST_F(Options, WithoutAFileTheDefaults) {
    options o;
    ASSERT_EQ(parse({}, o), std::nullopt) << said;
    EXPECT_EQ(o.sort, sort_column::menu);
    EXPECT_EQ(o.thumbnails, thumbnail_choice::automatic);
    EXPECT_EQ(o.theme, theme_choice::automatic);
    EXPECT_TRUE(o.mouse);
    EXPECT_FALSE(o.bell);
    EXPECT_FALSE(o.log);
}

TEST_F(Options, BadSettingsAreRefusedAndTheirBytesNeverReachTheTerminal) {
    struct Case {
        const char* config;
        std::vector<const char*> args;
        const char* said;
    } cases[] = {
        {"bogus = 1\n", {}, "the configuration file"},
        {"sort = st\x1b]52;c;UFdORUQK\a\x1b[2Jate\n", {}, "--sort"},
        {"", {"--theme", "pink"}, "--theme"},
        {"", {"--zoom", "9"}, "--zoom"},
        {"new-identity = true\n", {}, "the configuration file"},  // an action, not a setting
        {"", {"--config", "/nonexistent/watch.conf"}, "/nonexistent/watch.conf"},
    };
    for (const Case& c : cases) {
        write_config(c.config);
        options o;
        EXPECT_EQ(parse(c.args, o), 2) << c.said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        for (const char ch : said) {
            const auto b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b >= 0x20 || b == '\n') << "a control byte " << int(b) << " in: " << said;
        }
    }
}

}  // namespace
