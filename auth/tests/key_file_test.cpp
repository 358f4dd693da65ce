// Key files: what --new-key writes, and every file the loader must refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "auth/key_file.hpp"

namespace {

namespace fs = std::filesystem;

class KeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kestro-key-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::string write(const char* name, std::size_t size, mode_t mode) const {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << std::string(size, 'k');
        ::chmod(p.c_str(), mode);
        return p;
    }

    fs::path dir_;
};

TEST_F(KeyFile, NewKeyIsPrivateRandomAndNeverOverwritten) {
    std::string error;
    const std::string a = path("a.key"), b = path("b.key");
    ASSERT_TRUE(auth::write_new_key(a, error)) << error;
    ASSERT_TRUE(auth::write_new_key(b, error)) << error;
    struct stat st{};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    const auto ka = auth::load_key(a, error), kb = auth::load_key(b, error);
    ASSERT_TRUE(ka && kb) << error;
    EXPECT_NE(*ka, *kb);

    // A second --new-key on the same file keeps the first key.
    EXPECT_FALSE(auth::write_new_key(a, error));
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
    EXPECT_EQ(auth::load_key(a, error), ka);
    // Nor through a symbolic link to a file that does not exist yet.
    fs::create_symlink(path("elsewhere"), path("link.key"));
    EXPECT_FALSE(auth::write_new_key(path("link.key"), error));
    EXPECT_FALSE(fs::exists(path("elsewhere")));
}

TEST_F(KeyFile, NewKeyKeepsItsModeWhateverTheUmask) {
    const mode_t old = ::umask(0);
    std::string error;
    const bool made = auth::write_new_key(path("c.key"), error);
    ::umask(old);
    ASSERT_TRUE(made) << error;
    struct stat st{};
    ASSERT_EQ(::stat(path("c.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(KeyFile, LoadRefuses) {
    struct refused {
        const char* what;
        std::string path;
        const char* reason;  // part of the message
    };
    fs::create_directories(dir_ / "dir.key");
    ::chmod((dir_ / "dir.key").c_str(), 0700);
    const std::vector<refused> cases = {
        {"missing", path("none.key"), "cannot open"},
        {"empty", write("empty.key", 0, 0600), "holds 0 bytes"},
        {"short", write("short.key", 31, 0600), "holds 31 bytes"},
        {"long", write("long.key", 33, 0600), "holds 33 bytes"},
        {"group can read", write("g.key", 32, 0640), "group or others"},
        {"others can read", write("o.key", 32, 0604), "group or others"},
        {"group can write", write("gw.key", 32, 0620), "group or others"},
        {"a directory", path("dir.key"), "not a regular file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(auth::load_key(c.path, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    const auto k = auth::load_key(write("good.key", 32, 0400), error);
    ASSERT_TRUE(k) << error;
    EXPECT_EQ((*k)[0], 'k');
}

}  // namespace
