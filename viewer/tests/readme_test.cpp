// readme on the headless PC: the screen it draws, its keys, and files it cannot show.
#include "viewer/readme.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pc/dos.hpp"
#include "pc/headless.hpp"
#include "pc/video_bios.hpp"
#include "viewer/file_lookup.hpp"
#include "viewer/tests/temp_tree.hpp"
#include "viewer/view_screen.hpp"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using testing_support::current_directory;
using testing_support::temp_tree;

constexpr pc::key down{0x50, 0}, page_down{0x51, 0}, end{0x4F, 0}, home{0x47, 0}, right{0x4D, 0};
constexpr pc::key escape{0x01, 0x1B}, q{0x10, 'q'}, space{0x39, ' '};

// "line 1" to "line N", one a line, DOS line ends.
std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

std::string trimmed_row(int row) {
    std::string text = pc::screen_row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class Readme : public testing::Test {
protected:
    void SetUp() override {
        host_ = &pc::reset_headless();
        saved_program_dir_ = pc::program_directory();
        // No installed help text unless a test writes one.
        fs::create_directories(tree_.root() / "bin");
        pc::set_program_directory(tree_.root() / "bin");
    }
    void TearDown() override { pc::set_program_directory(saved_program_dir_); }

    // Runs readme on `arguments` from the tree's root with the keys scripted.
    int run_with_keys(std::vector<std::string> arguments, std::initializer_list<pc::key> keys) {
        for (const pc::key k : keys) host_->script(k);
        const current_directory in(tree_.root());
        return run(arguments);
    }

    pc::headless_host* host_ = nullptr;
    temp_tree tree_;
    fs::path saved_program_dir_;
};

TEST_F(Readme, ShowsTheTitleTextAreaAndKeyHelp) {
    tree_.write("notes.txt", numbered_lines(40));
    EXPECT_EQ(run_with_keys({"notes.txt"}, {q}), exit_done);

    const std::string title = pc::screen_row(1);
    EXPECT_NE(title.find("notes.txt"), std::string::npos) << title;
    EXPECT_NE(title.find("Lines 1-23 of 40  Col 1"), std::string::npos) << title;
    EXPECT_EQ(trimmed_row(2), "line 1");
    EXPECT_EQ(trimmed_row(24), "line 23");
    EXPECT_NE(pc::screen_row(25).find("PgUp PgDn"), std::string::npos);
    EXPECT_NE(pc::screen_row(25).find("Q Esc"), std::string::npos);
    EXPECT_EQ(pc::attribute_at(1, 1), title_colour);
    EXPECT_EQ(pc::attribute_at(40, 12), text_colour);
    EXPECT_TRUE(pc::cursor_hidden());
}

// Where a sequence of keys leaves a 100-line file: the first line on the screen and the title.
struct paging_case {
    const char* what;
    std::vector<pc::key> keys;
    const char* first_row;
    const char* last_row;
    const char* position;
};

class ReadmePaging : public Readme, public testing::WithParamInterface<paging_case> {};

TEST_P(ReadmePaging, KeysMoveThePage) {
    tree_.write("long.txt", numbered_lines(100));
    for (const pc::key k : GetParam().keys) host_->script(k);
    EXPECT_EQ(run_with_keys({"long.txt"}, {q}), exit_done);
    EXPECT_EQ(trimmed_row(2), GetParam().first_row);
    EXPECT_EQ(trimmed_row(24), GetParam().last_row);
    EXPECT_NE(pc::screen_row(1).find(GetParam().position), std::string::npos) << pc::screen_row(1);
}

INSTANTIATE_TEST_SUITE_P(cases, ReadmePaging, testing::Values(
    paging_case{"down", {down}, "line 2", "line 24", "Lines 2-24 of 100"},
    paging_case{"page_down", {page_down}, "line 23", "line 45", "Lines 23-45 of 100"},
    paging_case{"end", {end}, "line 78", "line 100", "Lines 78-100 of 100"},
    paging_case{"down_at_the_end_stops", {end, down, down}, "line 78", "line 100", "Lines 78-100 of 100"},
    paging_case{"home_after_end", {end, home}, "line 1", "line 23", "Lines 1-23 of 100"},
    paging_case{"other_keys_do_nothing", {space}, "line 1", "line 23", "Lines 1-23 of 100"}),
    [](const auto& info) { return std::string(info.param.what); });

// A headless host that feeds its first keys at once and the rest only once the title says the
// file is counted, keeping what the screen showed just before each key.
class keys_around_the_count : public pc::headless_host {
public:
    keys_around_the_count(std::vector<pc::key> at_once, std::vector<pc::key> once_counted)
        : later_(std::move(once_counted)) {
        for (const pc::key k : at_once) script(k);
    }
    void idle(pc::duration longest) override {
        if (script_empty() && pc::queued_keys() == 0) {
            screens.push_back(pc::screen_text());
            if (!later_.empty() && pc::screen_row(1).find("+ ") == std::string::npos) {
                for (const pc::key k : later_) script(k);
                later_.clear();
            }
        }
        headless_host::idle(longest);
    }
    std::vector<std::string> screens;  // before each key was fed, from the first on

private:
    std::vector<pc::key> later_;
};

// End on a file still being counted shows its last page at once, found from the end; the same
// page, with its line numbers, once the count is done. Moves from there stay on the lines.
TEST_F(Readme, EndBeforeTheCountShowsTheLastPageAndItsNumbersFollow) {
    constexpr pc::key up{0x48, 0}, page_up{0x49, 0};
    constexpr int total = 60'000;
    tree_.write("big.txt", numbered_lines(total));
    struct Case {
        const char* what;
        std::vector<pc::key> keys;
        int first_line;
        const char* from_end;  // the title just after the keys, before the count
    } cases[] = {
        {"end", {end}, total - 22, "Lines end-22 to end of "},
        {"end then up", {end, up}, total - 23, "Lines end-23 to end-1 of "},
        {"end then a page up and a line down", {end, page_up, down}, total - 43, "Lines end-43 to end-21 of "},
        {"end, home and end", {end, home, end}, total - 22, "Lines end-22 to end of "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keys_around_the_count host(c.keys, {q});
        pc::reset_headless();
        pc::install_host(host);
        const current_directory in(tree_.root());
        const std::vector<std::string> arguments{"big.txt"};
        EXPECT_EQ(run(arguments), exit_done);
        // The first screen kept is the one the keys left, before the count; the last one, the
        // counted screen q was pressed on.
        ASSERT_GE(host.screens.size(), 2u);
        const std::string& before_count = host.screens.front();
        const std::string& counted = host.screens.back();
        constexpr std::size_t row = 81;  // 80 columns and a line end
        const std::string first = "line " + std::to_string(c.first_line);
        EXPECT_EQ(before_count.substr(row, first.size()), first) << before_count.substr(0, 2 * row);
        EXPECT_NE(before_count.substr(0, row).find(c.from_end), std::string::npos) << before_count.substr(0, row);
        EXPECT_EQ(counted.substr(row, 23 * row), before_count.substr(row, 23 * row)) << "the same lines once counted";
        const std::string numbered = "Lines " + std::to_string(c.first_line) + "-" + std::to_string(c.first_line + 22) +
                                     " of " + std::to_string(total) + "  ";
        EXPECT_NE(counted.substr(0, row).find(numbered), std::string::npos) << counted.substr(0, row);
    }
    pc::reset_headless();
}

TEST_F(Readme, LongLinesScrollSidewaysAndShortOnesGoBlank) {
    std::string wide(100, '.');
    wide.replace(0, 5, "start");
    wide.replace(95, 5, "final");
    tree_.write("wide.txt", wide + "\nshort\n");
    EXPECT_EQ(run_with_keys({"wide.txt"}, {right, right, right, q}), exit_done);
    // 100 columns: the view stops at column 21, where the line's end reaches column 80.
    EXPECT_EQ(trimmed_row(2), wide.substr(20));
    EXPECT_EQ(trimmed_row(3), "");
    EXPECT_NE(pc::screen_row(1).find("Col 21"), std::string::npos) << pc::screen_row(1);
}

TEST_F(Readme, DosTextTabsCtrlZAndCodePage437Bytes) {
    tree_.write("dos.txt", "a\tb\r\n\x01\xB0\xDB\r\n\x1Ahidden\r\n");
    EXPECT_EQ(run_with_keys({"dos.txt"}, {escape}), exit_done);
    EXPECT_EQ(trimmed_row(2), "a       b");
    EXPECT_EQ(pc::character_at(1, 3), 0x01);
    EXPECT_EQ(pc::character_at(2, 3), 0xB0);
    EXPECT_EQ(pc::character_at(3, 3), 0xDB);
    EXPECT_EQ(pc::character_at(4, 3), ' ') << "no carriage return shown";
    EXPECT_EQ(trimmed_row(4), "") << "nothing after Ctrl-Z";
    EXPECT_NE(pc::screen_row(1).find("Lines 1-2 of 2"), std::string::npos);
}

TEST_F(Readme, AnEmptyFileSaysSo) {
    tree_.write("empty.txt", "");
    EXPECT_EQ(run_with_keys({"empty.txt"}, {down, q}), exit_done);
    EXPECT_NE(pc::screen_row(1).find("Empty file"), std::string::npos);
}

struct cannot_show_case {
    const char* what;
    std::string name;
    const char* reason;
};

class ReadmeCannotShow : public Readme, public testing::WithParamInterface<cannot_show_case> {};

TEST_P(ReadmeCannotShow, SaysWhyAndWaitsForAKey) {
    fs::create_directories(tree_.root() / "somedir");
    host_->script(space);
    EXPECT_EQ(run_with_keys({GetParam().name}, {}), exit_cannot_show);
    EXPECT_TRUE(host_->script_empty()) << "waited for the key";
    const std::string screen = pc::screen_text();
    EXPECT_NE(screen.find("Cannot show: " + GetParam().name), std::string::npos) << screen;
    EXPECT_NE(screen.find(GetParam().reason), std::string::npos) << screen;
    EXPECT_NE(screen.find("Press any key."), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(cases, ReadmeCannotShow, testing::Values(
    cannot_show_case{"missing", "nosuch.txt", "No such file."},
    cannot_show_case{"directory", "somedir", "This is a directory, not a file."},
    cannot_show_case{"device", "/dev/null", "This is not a regular file."},
    cannot_show_case{"empty_name", "", "No such file."}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Readme, NamesWithShellCharactersAreReadLiterally) {
    const std::string name = "a;b $(touch pwned) `touch pwned2` -x |&.txt";
    tree_.write(name, "literal content\n");
    EXPECT_EQ(run_with_keys({name}, {q}), exit_done);
    EXPECT_EQ(trimmed_row(2), "literal content");
    EXPECT_FALSE(fs::exists(tree_.root() / "pwned"));
    EXPECT_FALSE(fs::exists(tree_.root() / "pwned2"));
}

TEST_F(Readme, LeadingDashAndANameTheShellSplit) {
    tree_.write("-n", "dash file\n");
    EXPECT_EQ(run_with_keys({"-n"}, {q}), exit_done);
    EXPECT_EQ(trimmed_row(2), "dash file");

    tree_.write("my notes.txt", "notes with a blank\n");
    EXPECT_EQ(run_with_keys({"my", "notes.txt"}, {q}), exit_done);
    EXPECT_EQ(trimmed_row(2), "notes with a blank");
    EXPECT_NE(pc::screen_row(1).find("my notes.txt"), std::string::npos);
}

TEST_F(Readme, NamesMatchWithoutRegardToCase) {
    tree_.write("README.TXT", "capitals on disk\n");
    EXPECT_EQ(run_with_keys({"readme.txt"}, {q}), exit_done);
    EXPECT_EQ(trimmed_row(2), "capitals on disk");
}

TEST_F(Readme, KestroTxtComesFromTheInstallationWhenNotHere) {
    tree_.write("share/kestro/kestro.txt", "installed help\n");
    fs::create_directories(tree_.root() / "menus");
    host_->script(q);
    {
        const current_directory in(tree_.root() / "menus");
        const std::vector<std::string> args{"kestro.txt"};
        EXPECT_EQ(run(args), exit_done);
    }
    EXPECT_EQ(trimmed_row(2), "installed help");
    EXPECT_NE(pc::screen_row(1).find("kestro.txt"), std::string::npos);
}

// The build tree is laid out as an installation: <build>/bin/readme finds the help text that
// the build copied to <build>/share/kestro.
TEST_F(Readme, BuildTreeHoldsTheHelpTextWhereReadmeLooks) {
    const fs::path share{KESTRO_SHARE_DIR};
    const auto found = installed_help_text(share.parent_path().parent_path() / "bin");
    ASSERT_TRUE(found);
    std::ifstream copy(*found), source(KESTRO_HELP_TEXT);
    std::stringstream a, b;
    a << copy.rdbuf();
    b << source.rdbuf();
    EXPECT_TRUE(a.str() == b.str()) << *found << " differs from " << KESTRO_HELP_TEXT;
}

}  // namespace
}  // namespace viewer
