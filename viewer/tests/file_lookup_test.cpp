// Which file readme opens: arguments taken literally, names matched without regard to case, and
// the installed help text when kestro.txt is not in the current directory.
#include "viewer/file_lookup.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "viewer/tests/temp_tree.hpp"

namespace viewer {
namespace {

namespace fs = std::filesystem;
using testing_support::current_directory;
using testing_support::temp_tree;

struct arguments_case {
    const char* what;
    std::vector<std::string> arguments;
    std::string name;
};

class Arguments : public testing::TestWithParam<arguments_case> {
protected:
    // Files present in the current directory for every case.
    void SetUp() override {
        tree_.write("my notes.txt", "x");
        tree_.write("a.txt", "x");
        tree_.write("my", "x");
    }
    temp_tree tree_;
};

TEST_P(Arguments, NameIsTakenAsGiven) {
    const current_directory in(tree_.root());
    EXPECT_EQ(file_name_from_arguments(GetParam().arguments), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(cases, Arguments, testing::Values(
    arguments_case{"one_word", {"a.txt"}, "a.txt"},
    arguments_case{"one_argument_with_blanks", {"my notes.txt"}, "my notes.txt"},
    arguments_case{"split_name_joined_even_when_first_word_exists", {"my", "notes.txt"}, "my notes.txt"},
    arguments_case{"first_word_when_only_it_exists", {"a.txt", "b.txt"}, "a.txt"},
    arguments_case{"joined_when_neither_exists", {"no", "such", "file"}, "no such file"},
    arguments_case{"leading_dash_is_a_name", {"-n"}, "-n"},
    arguments_case{"help_option_is_a_name", {"--help"}, "--help"},
    arguments_case{"shell_characters_are_a_name", {"$(rm -rf x);`id`|&>"}, "$(rm -rf x);`id`|&>"},
    arguments_case{"empty_argument", {""}, ""},
    arguments_case{"no_arguments", {}, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FindIgnoringCase, FindsTheNameInAnyCase) {
    const temp_tree tree;
    tree.write("README.TXT", "x");
    tree.write("sub/Notes.Txt", "x");
    const current_directory in(tree.root());
    EXPECT_EQ(find_ignoring_case("README.TXT"), fs::path("README.TXT"));
    EXPECT_EQ(find_ignoring_case("readme.txt"), fs::path("README.TXT"));
    EXPECT_EQ(find_ignoring_case("sub/notes.txt"), fs::path("sub/Notes.Txt"));
    EXPECT_EQ(find_ignoring_case(tree.root() / "SUB" / "notes.txt"), std::nullopt) << "directories match exactly";
    EXPECT_EQ(find_ignoring_case("readme.tx"), std::nullopt);
    EXPECT_EQ(find_ignoring_case("nosuch/readme.txt"), std::nullopt);
    EXPECT_EQ(find_ignoring_case(""), std::nullopt);
}

TEST(FindIgnoringCase, PrefersTheExactNameThenTheFirstInByteOrder) {
    const temp_tree tree;
    tree.write("readme.txt", "small");
    tree.write("README.TXT", "capitals");
    tree.write("ReadMe.txt", "mixed");
    const current_directory in(tree.root());
    EXPECT_EQ(find_ignoring_case("ReadMe.txt"), fs::path("ReadMe.txt"));
    EXPECT_EQ(find_ignoring_case("readme.TXT"), fs::path("README.TXT"));
}

// The installed help text: <prefix>/bin/readme finds <prefix>/share/kestro/kestro.txt, and a
// program directory holding kestro.txt itself is used when there is no share directory.
TEST(InstalledHelpText, LooksInShareThenBesideTheProgram) {
    const temp_tree tree;
    EXPECT_EQ(installed_help_text(tree.root() / "bin"), std::nullopt);

    tree.write("beside/kestro.txt", "beside");
    EXPECT_EQ(installed_help_text(tree.root() / "beside"), tree.root() / "beside" / "kestro.txt");

    tree.write("bin/kestro.txt", "beside");
    tree.write("share/kestro/kestro.txt", "installed");
    EXPECT_EQ(installed_help_text(tree.root() / "bin"), tree.root() / "share" / "kestro" / "kestro.txt");
}

// An installation keeps the viewer in <prefix>/lib/kestro, two levels below <prefix>/share.
TEST(InstalledHelpText, FindsShareFromThePrivateProgramDirectory) {
    const temp_tree tree;
    tree.write("usr/lib/kestro/readme", "the program");
    tree.write("usr/share/kestro/kestro.txt", "installed");
    EXPECT_EQ(installed_help_text(tree.root() / "usr" / "lib" / "kestro"),
              tree.root() / "usr" / "share" / "kestro" / "kestro.txt");
}

TEST(ResolveFile, KestroTxtFallsBackToTheInstalledCopyOnlyWhenAbsentHere) {
    const temp_tree tree;
    tree.write("share/kestro/kestro.txt", "installed");
    tree.write("work/other.txt", "x");
    const fs::path bin = tree.root() / "bin";
    fs::create_directories(bin);
    const fs::path installed = tree.root() / "share" / "kestro" / "kestro.txt";
    {
        const current_directory in(tree.root() / "work");
        EXPECT_EQ(resolve_file("kestro.txt", bin), installed);
        EXPECT_EQ(resolve_file("KESTRO.TXT", bin), installed);
        EXPECT_EQ(resolve_file("other.txt", bin), fs::path("other.txt"));
        EXPECT_EQ(resolve_file("nosuch.txt", bin), fs::path("nosuch.txt")) << "no fallback for other names";
        EXPECT_EQ(resolve_file("sub/kestro.txt", bin), fs::path("sub/kestro.txt")) << "only the bare name";

        tree.write("work/Kestro.TXT", "local");
        EXPECT_EQ(resolve_file("kestro.txt", bin), fs::path("Kestro.TXT")) << "a copy here wins";
    }
}

}  // namespace
}  // namespace viewer
