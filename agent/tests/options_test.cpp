// The command line: what each form gives, and the one-line refusals of bad ones.
#include "agent/options.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace agent {
namespace {

std::optional<int> parse(std::vector<const char*> args, options& o) {
    args.insert(args.begin(), "kestro-agent");
    return parse_options(static_cast<int>(args.size()), args.data(), o);
}

TEST(Options, SourcesAndDefaults) {
    options o;
    ASSERT_EQ(parse({"--demo"}, o), std::nullopt);
    EXPECT_EQ(o.source, source_kind::demo);
    EXPECT_EQ(o.network.port, 34793);
    EXPECT_EQ(o.network.address, "127.0.0.1");
    EXPECT_FALSE(o.network.server_host);
    EXPECT_FALSE(o.mode);

    options s;
    ASSERT_EQ(parse({"--screen", "dump.bin", "--mode", "12h", "--port", "0", "--allow", "any"}, s), std::nullopt);
    EXPECT_EQ(s.source, source_kind::screen);
    EXPECT_EQ(s.screen_file, "dump.bin");
    EXPECT_EQ(s.mode, 0x12);
    EXPECT_EQ(s.network.port, 0);
    EXPECT_TRUE(s.allow.everyone);

    options p;
    ASSERT_EQ(parse({"--port", "40000", "--", "sh", "-c", "echo --demo"}, p), std::nullopt);
    EXPECT_EQ(p.source, source_kind::program);
    EXPECT_EQ(p.command, (std::vector<std::string>{"sh", "-c", "echo --demo"}));
    EXPECT_EQ(p.network.port, 40000);

    options v;
    ASSERT_EQ(parse({"--vcsa", "/dev/vcsa1", "--network", "00000C1A", "--address", "0.0.0.0"}, v), std::nullopt);
    EXPECT_EQ(v.source, source_kind::vcsa);
    EXPECT_EQ(v.network.network, (ipx::network_number{0, 0, 0x0C, 0x1A}));
    EXPECT_EQ(v.network.address, "0.0.0.0");
}

TEST(Options, ServerModeBindsAnywhereUnlessTold) {
    options o;
    ASSERT_EQ(parse({"--demo", "--server", "127.0.0.1:2130"}, o), std::nullopt);
    EXPECT_EQ(o.network.server_host, "127.0.0.1");
    EXPECT_EQ(o.network.server_port, 2130);
    EXPECT_EQ(o.network.address, "0.0.0.0");
    EXPECT_EQ(o.network.port, 0);
}

TEST(Options, ScanForms) {
    options o;
    ASSERT_EQ(parse({"--scan"}, o), std::nullopt);
    EXPECT_EQ(o.source, source_kind::scan);
    EXPECT_EQ(o.scan_targets.host, 0x7F000001u);
    EXPECT_EQ(o.scan_targets.first_port, 34793);
    EXPECT_EQ(o.scan_targets.last_port, 35048);  // the same default range as kestro-watch --scan
    EXPECT_EQ(o.network.port, 0);  // the scanner takes any free port

    options r;
    ASSERT_EQ(parse({"--scan", "--ports", "40000-40009", "--menu", "found.men"}, r), std::nullopt);
    EXPECT_EQ(r.scan_targets.first_port, 40000);
    EXPECT_EQ(r.scan_targets.last_port, 40009);
    EXPECT_EQ(r.menu_file, "found.men");

    options one;
    ASSERT_EQ(parse({"--scan", "--port", "40001"}, one), std::nullopt);
    EXPECT_EQ(one.scan_targets.first_port, 40001);
    EXPECT_EQ(one.scan_targets.last_port, 40001);

    options far;
    ASSERT_EQ(parse({"--scan", "--address", "192.168.1.5"}, far), std::nullopt);
    EXPECT_EQ(far.scan_targets.host, 0xC0A80105u);
    EXPECT_EQ(far.network.address, "0.0.0.0");  // to reach another machine
}

TEST(Options, ModeNumbers) {
    for (const auto& [text, mode] : {std::pair{"3", 3}, {"03", 3}, {"12", 0x12}, {"0x12", 0x12}, {"12h", 0x12},
                                    {"7", 7}, {"13", 0x13}, {"ff", 0xFF}})
        EXPECT_EQ(parse_mode(text), mode) << text;
    for (const char* bad : {"", "h", "123", "0x", "g", "-1", "1 2"}) EXPECT_EQ(parse_mode(bad), std::nullopt) << bad;
}

TEST(Options, SessionsAndControl) {
    options o;
    ASSERT_FALSE(parse({"--station-key", "s.key", "--authorised-consoles", "consoles", "--control", "--reboot-command",
                        "touch x", "--", "sh"},
                       o));
    EXPECT_EQ(o.station_key_file, "s.key");
    EXPECT_EQ(o.authorised_consoles_file, "consoles");
    EXPECT_TRUE(o.control);
    EXPECT_EQ(o.reboot_command, "touch x");
}

TEST(Options, SessionCommands) {
    options o;
    ASSERT_FALSE(parse({"--station-key", "s", "--poweroff-command", "poweroff", "--lock-limit", "45m", "--hardware-address",
                        "02-00-5E-10-00-01", "--demo"},
                       o));
    EXPECT_EQ(o.poweroff_command, "poweroff");
    EXPECT_EQ(o.lock_limit, std::chrono::minutes(45));
    EXPECT_EQ(o.hardware_address, (station::hardware_address{0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}));
    options d;
    ASSERT_FALSE(parse({"--demo", "--hardware-address", "none"}, d));
    EXPECT_EQ(d.lock_limit, std::chrono::hours(1)) << "the default";
    EXPECT_TRUE(d.no_hardware_address);
    struct form {
        const char* text;
        std::optional<long> seconds;
    };
    for (const form f : {form{"90", 90}, form{"90s", 90}, form{"2m", 120}, form{"18h", 64800}, form{"", {}},
                         form{"m", {}}, form{"-5", {}}, form{"1.5h", {}}, form{"3d", {}}}) {
        const auto d = parse_duration(f.text);
        EXPECT_EQ(d ? std::optional<long>(d->count()) : std::nullopt, f.seconds) << f.text;
    }
}

// A service's station key comes through the service manager's credentials ($CREDENTIALS_DIRECTORY
// /station.key) when --station-key does not name one; --new-station-key writes one and ends.
TEST(Options, TheStationKeyFromTheServicesCredential) {
    const std::string folder = testing::TempDir() + "/agent-credentials-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/station.key") << "kestro-x25519-private x\n";
    ::setenv("CREDENTIALS_DIRECTORY", folder.c_str(), 1);
    options from_credential;
    ASSERT_FALSE(parse({"--control", "--", "sh"}, from_credential));
    EXPECT_EQ(from_credential.station_key_file, folder + "/station.key");
    EXPECT_TRUE(from_credential.station_key_from_credential);
    options named;
    ASSERT_FALSE(parse({"--station-key", "mine.key", "--", "sh"}, named));
    EXPECT_EQ(named.station_key_file, "mine.key");
    EXPECT_FALSE(named.station_key_from_credential);
    std::filesystem::remove_all(folder);
    options none;
    EXPECT_TRUE(parse({"--control", "--", "sh"}, none)) << "no credential: --control needs a station key";
    ::unsetenv("CREDENTIALS_DIRECTORY");
    options writer;
    ASSERT_FALSE(parse({"--new-station-key", "new.key"}, writer));
    EXPECT_EQ(writer.new_station_key_file, "new.key");
}

TEST(Options, BadCommandLinesEndWithANonZeroCode) {
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"--bogus"},
        {"--demo", "--screen", "a.txt"},
        {"--demo", "--port", "70000"},
        {"--demo", "--port", "x"},
        {"--demo", "--address", "localhost"},
        {"--demo", "--network", "123"},
        {"--demo", "--server", "nowhere"},
        {"--demo", "--allow", "someone"},
        {"--demo", "--mode", "zz"},
        {"--vcsa", "/dev/vcsa1", "--mode", "3"},
        {"--"},
        {"--demo", "stray"},
        {"--demo", "--menu", "x.men"},
        {"--scan", "--ports", "9-1"},
        {"--scan", "--ports", "1-60000"},
        {"--scan", "--menu", "abc"},
        {"--demo", "--control"},                    // control without sessions
        {"--demo", "--reboot-command", "reboot"},
        {"--demo", "--authorised-consoles", "c"},
        {"--new-station-key", "k", "--demo"},       // --new-station-key goes alone
        {"--new-station-key", "k", "--station-key", "j"},
        {"--demo", "--key", "k"},                   // the shared-key form is gone
        {"--new-key", "k"},
        {"--demo", "--require-key"},
        {"--demo", "--poweroff-command", "poweroff"},  // power off outside a session
        {"--demo", "--lock-limit", "0"},
        {"--demo", "--lock-limit", "19h"},             // past what a lock reply can tell
        {"--demo", "--hardware-address", "00:00:00:00:00:00"},
        {"--demo", "--hardware-address", "0:1:2:3:4:5"},
    };
    for (const auto& args : bad) {
        options o;
        const auto code = parse(args, o);
        std::string shown;
        for (const char* a : args) shown += std::string(a) + " ";
        ASSERT_TRUE(code.has_value()) << shown;
        EXPECT_NE(*code, 0) << shown;
    }
}

TEST(Options, HelpEndsWithZero) {
    options o;
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse({"--help"}, o), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char* option : {"--demo", "--screen", "--vcsa", "--mode", "--port", "--address", "--network", "--server",
                               "--allow", "--scan", "--ports", "--menu", "-- COMMAND"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace agent
