// Command lines through the interpreter.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/dos.hpp"
#include "pc/headless.hpp"

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Dos : public ::testing::Test {
protected:
    void SetUp() override {
        host = &pc::reset_headless();
        dir = std::filesystem::temp_directory_path() / ("kestro-dos-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::unsetenv("COMSPEC");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    pc::headless_host* host = nullptr;
    std::filesystem::path dir;
};

TEST_F(Dos, RunsTheLineAndHandsTheTerminalOverAndBack) {
    const auto out = dir / "out.txt";
    EXPECT_EQ(pc::system("echo 'a b' > " + out.string()), 0);
    EXPECT_EQ(read_file(out), "a b\n");
    EXPECT_EQ(host->suspends, 1);
    EXPECT_EQ(host->resumes, 1);
    EXPECT_EQ(pc::system("exit 3"), 3);
    EXPECT_EQ(pc::system("kill -TERM $$"), 128 + SIGTERM);  // ended by a signal: 128 + its number
    EXPECT_EQ(pc::system("kill -KILL $$"), 128 + SIGKILL);
    EXPECT_EQ(pc::system(""), 0);
}

TEST_F(Dos, ProgramDirectoryComesFirstOnPath) {
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream tool(bin / "readme");
        tool << "#!/bin/sh\necho mine > \"$1\"\n";
    }
    std::filesystem::permissions(bin / "readme", std::filesystem::perms::owner_all);
    const auto saved = pc::program_directory();
    pc::set_program_directory(bin);
    EXPECT_EQ(pc::system("readme " + (dir / "x").string()), 0);
    pc::set_program_directory(saved);
    EXPECT_EQ(read_file(dir / "x"), "mine\n");
}

TEST_F(Dos, ComspecNamesTheInterpreterAndAMissingOneFails) {
    ::setenv("COMSPEC", "/bin/bash", 1);
    const auto out = dir / "shell.txt";
    EXPECT_EQ(pc::system("echo $BASH_VERSION > " + out.string()), 0);
    EXPECT_FALSE(read_file(out).empty());
    ::setenv("COMSPEC", "/nonexistent/shell", 1);
    EXPECT_EQ(pc::system("true"), -1);
    EXPECT_EQ(host->resumes, 2);
    ::unsetenv("COMSPEC");
}

}  // namespace
