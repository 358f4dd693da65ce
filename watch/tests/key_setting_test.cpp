// An unusable key setting stops `kestro` and `kestro-watch` at start, on standard error and with
// exit code 2, naming the setting and why; otherwise each would send nothing and show every
// station as silent without a word.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct outcome {
    int exit_code = -1;
    std::string error_text;
};

// Runs a program with standard input and output on /dev/null and the given extra environment,
// and returns its exit code and standard error.
outcome run(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment) {
    std::vector<std::string> environment = extra_environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("KESTRO_KEY_FILE=", 0) != 0 && entry.rfind("IPX_", 0) != 0) environment.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    std::array<int, 2> pipe_ends{};
    if (::pipe(pipe_ends.data()) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    outcome result;
    std::array<char, 512> buffer{};
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) result.error_text.append(buffer.data(), n);
    ::close(pipe_ends[0]);
    if (spawned != 0) return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class KeySetting : public ::testing::Test {
protected:
    void SetUp() override {
        directory = std::filesystem::temp_directory_path() / ("kestro-key-setting-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::string key_file(std::size_t bytes, mode_t mode) {
        const std::string path = (directory / ("key" + std::to_string(++made))).string();
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'k');
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::filesystem::path directory;
    int made = 0;
};

TEST_F(KeySetting, AnUnusableKeyStopsBothProgramsAtStartSayingWhichSettingAndWhy) {
    struct case_ {
        const char* what;
        std::size_t bytes;  // 0: no file at all
        mode_t mode;
        const char* reason;
    };
    const std::array<case_, 3> cases{{
        {"missing", 0, 0600, "cannot open it"},
        {"wrong size", 31, 0600, "holds 31 bytes, not 32"},
        {"readable by others", 32, 0644, "chmod 600"},
    }};
    const std::string kestro = std::string(KESTRO_BIN_DIR) + "/kestro";
    const std::string watch = std::string(KESTRO_BIN_DIR) + "/kestro-watch";
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.bytes ? key_file(c.bytes, c.mode) : (directory / "none").string();
        // With a usable setting both would go on to the network and the terminal; here standard
        // input is not a terminal either, so the message tells which refusal came first.
        const std::vector<std::string> network = {"IPX_DRIVER=udp", "IPX_ADDRESS=127.0.0.1"};

        std::vector<std::string> env = network;
        env.push_back("KESTRO_KEY_FILE=" + path);
        outcome o = run({kestro}, env);
        EXPECT_EQ(o.exit_code, 2);
        EXPECT_EQ(o.error_text.rfind("kestro: KESTRO_KEY_FILE: key file " + path, 0), 0u) << o.error_text;
        EXPECT_NE(o.error_text.find(c.reason), std::string::npos) << o.error_text;

        o = run({watch, "--scan"}, env);
        EXPECT_EQ(o.exit_code, 2);
        EXPECT_EQ(o.error_text.rfind("kestro-watch: KESTRO_KEY_FILE: key file " + path, 0), 0u) << o.error_text;
        EXPECT_NE(o.error_text.find(c.reason), std::string::npos) << o.error_text;

        o = run({watch, "--scan", "--key", path}, network);
        EXPECT_EQ(o.exit_code, 2);
        EXPECT_EQ(o.error_text.rfind("kestro-watch: --key: key file " + path, 0), 0u) << o.error_text;
        EXPECT_NE(o.error_text.find(c.reason), std::string::npos) << o.error_text;
    }
}

TEST_F(KeySetting, AUsableKeyGoesOnToTheNextStep) {
    // A good key passes the check: kestro stops at the terminal instead (not a terminal here).
    const std::string path = key_file(32, 0600);
    const outcome o = run({std::string(KESTRO_BIN_DIR) + "/kestro"},
                          {"IPX_DRIVER=udp", "IPX_ADDRESS=127.0.0.1", "KESTRO_KEY_FILE=" + path});
    EXPECT_EQ(o.error_text.find("KESTRO_KEY_FILE"), std::string::npos) << o.error_text;
}

}  // namespace

namespace {

TEST_F(KeySetting, NewIdentityWritesAPairOnceIntoAPrivateConfigurationFolder) {
    const std::string watch = std::string(KESTRO_BIN_DIR) + "/kestro-watch";
    const std::vector<std::string> home = {"HOME=" + directory.string(), "XDG_CONFIG_HOME=", "KESTRO_IDENTITY="};
    const outcome made_now = run({watch, "--new-identity"}, home);
    ASSERT_EQ(made_now.exit_code, 0) << made_now.error_text;
    const auto folder = directory / ".config" / "kestro";
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat((folder / "identity").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream pub(folder / "identity.pub");
    std::string line;
    ASSERT_TRUE(std::getline(pub, line));
    EXPECT_EQ(line.rfind("kestro-x25519 ", 0), 0u) << line;

    const outcome again = run({watch, "--new-identity"}, home);
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_NE(again.error_text.find("already exists"), std::string::npos) << again.error_text;

    // KESTRO_IDENTITY names the file instead.
    const std::string named = (directory / "desk.id").string();
    const outcome elsewhere = run({watch, "--new-identity"}, {"KESTRO_IDENTITY=" + named});
    EXPECT_EQ(elsewhere.exit_code, 0) << elsewhere.error_text;
    EXPECT_TRUE(std::filesystem::exists(named + ".pub"));
}

}  // namespace
