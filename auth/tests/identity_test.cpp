// Identities and the key lists: a pair written and read back, the files refused as SSH refuses
// them (a FIFO without hanging, another user's file, one open to others), public key lines,
// authorised consoles and known stations, a changed station key told apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "auth/identity.hpp"
#include "auth/key_lists.hpp"

namespace {

namespace fs = std::filesystem;

class Identity : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kestro-identity-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& content, mode_t mode) const {
        const std::string p = path(name);
        std::ofstream(p) << content;
        ::chmod(p.c_str(), mode);
        return p;
    }

    fs::path dir_;
};

TEST_F(Identity, ANewPairIsWrittenPrivateAndPublicAndReadsBack) {
    std::string error;
    const std::string file = path("id");
    ASSERT_TRUE(auth::write_new_identity(file, "admin@desk", error)) << error;
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::ifstream pub(auth::public_file_of(file));
    std::string line;
    ASSERT_TRUE(std::getline(pub, line));
    EXPECT_EQ(line.rfind("kestro-x25519 ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 11), " admin@desk");
    const auto public_key = auth::parse_public_key_line(line);
    const auto pair = auth::load_identity(file, error);
    ASSERT_TRUE(public_key && pair) << error;
    EXPECT_EQ(pair->public_key, *public_key);

    EXPECT_FALSE(auth::write_new_identity(file, "again", error)) << "never overwritten";
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
}

TEST_F(Identity, FilesThatCannotBeTrustedAreRefusedWithTheFileAndTheReason) {
    std::string error;
    ASSERT_TRUE(auth::write_new_identity(path("good"), "", error)) << error;
    std::ifstream in(path("good"));
    std::string secret_line;
    std::getline(in, secret_line);
    std::ifstream pub(auth::public_file_of(path("good")));
    std::string public_line;
    std::getline(pub, public_line);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directories(path("dir"));
    const std::string foreign = write("foreign", secret_line + "\n", 0600);
    const bool root = ::geteuid() == 0;
    if (root) ::chown(foreign.c_str(), 65534, 65534);

    struct refused {
        const char* what;
        std::string file;
        const char* reason;
    };
    std::vector<refused> cases = {
        {"missing", path("none"), "cannot open it"},
        {"a FIFO (and no hang)", path("fifo"), "is not a regular file"},
        {"a directory", path("dir"), "is not a regular file"},
        {"readable by group", write("group", secret_line + "\n", 0640), "chmod 600"},
        {"writable by others", write("others", secret_line + "\n", 0602), "open to group or others"},
        {"a public key", write("public", public_line + "\n", 0600), "not a Kestro private key"},
        {"a key file of the shared-key form", write("shared", std::string(32, 'k'), 0600), "not a Kestro private key"},
        {"a cut key", write("cut", secret_line.substr(0, 40) + "\n", 0600), "not a Kestro private key"},
    };
    if (root) cases.push_back({"another user's", foreign, "is owned by user 65534"});
    for (const refused& c : cases) {
        EXPECT_FALSE(auth::load_identity(c.file, error)) << c.what;
        EXPECT_EQ(error.rfind(c.file, 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(Identity, PublicKeyLinesAndFingerprints) {
    noise::key k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i);
    const std::string line = auth::public_key_line(k, "a comment with blanks");
    EXPECT_EQ(line, "kestro-x25519 AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8= a comment with blanks");
    EXPECT_EQ(auth::parse_public_key_line(line), k);
    EXPECT_EQ(auth::parse_public_key_line("kestro-x25519 AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\r\n"), k);
    for (const char* bad : {"", "kestro-x25519", "ssh-ed25519 AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                            "kestro-x25519 AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",
                            "kestro-x25519 AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=A",
                            "kestro-x25519  AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})
        EXPECT_FALSE(auth::parse_public_key_line(bad)) << bad;
    // SHA256: and the unpadded base64 of the SHA-256 of the key, as SSH names keys.
    const std::string fp = auth::fingerprint(k);
    EXPECT_EQ(fp.rfind("SHA256:", 0), 0u);
    EXPECT_EQ(fp.size(), 7u + 43u);
    EXPECT_EQ(fp.find('='), std::string::npos);
}

TEST_F(Identity, AuthorisedConsolesListsKeysAndRefusesABadLineByNumber) {
    const noise::key a = noise::generate_key_pair().public_key, b = noise::generate_key_pair().public_key;
    const std::string list = write("authorised", "# consoles of room 4\n\n" + auth::public_key_line(a, "desk") + "\n", 0644);
    std::string error;
    const auto consoles = auth::authorised_consoles::load(list, error);
    ASSERT_TRUE(consoles) << error;
    EXPECT_TRUE(consoles->allows(a));
    EXPECT_FALSE(consoles->allows(b));

    const std::string bad = write("bad", auth::public_key_line(a, "") + "\nnot a key\n", 0644);
    EXPECT_FALSE(auth::authorised_consoles::load(bad, error));
    EXPECT_NE(error.find(bad + " line 2"), std::string::npos) << error;
    const std::string writable = write("writable", auth::public_key_line(a, "") + "\n", 0666);
    EXPECT_FALSE(auth::authorised_consoles::load(writable, error));
    EXPECT_NE(error.find("chmod go-w"), std::string::npos) << error;
}

TEST_F(Identity, KnownStationsTellsAKnownANewAndAChangedKeyAndRemembersNewOnes) {
    const noise::key first = noise::generate_key_pair().public_key, other = noise::generate_key_pair().public_key;
    const std::string file = path("known");
    std::string error;
    auto known = auth::known_stations::load(file, error);
    ASSERT_TRUE(known) << "a missing file is an empty list: " << error;
    const std::string station = "00000000:7F00000187E9";
    EXPECT_EQ(known->check(station, first), auth::known_stations::verdict::unknown);
    ASSERT_TRUE(known->remember(station, first, error)) << error;

    auto again = auth::known_stations::load(file, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->check(station, first), auth::known_stations::verdict::known);
    EXPECT_EQ(again->check(station, other), auth::known_stations::verdict::changed);
    EXPECT_EQ(again->key_of(station), first);
    EXPECT_EQ(again->check("00000000:7F00000187EA", other), auth::known_stations::verdict::unknown);

    write("known-bad", "00000000:7F00000187E9 garbage\n", 0644);
    EXPECT_FALSE(auth::known_stations::load(path("known-bad"), error));
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
}

}  // namespace
