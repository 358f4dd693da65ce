// The station commands' pieces without a network: the command line's names, the words of each
// answer, the magic packet, and the book of hardware addresses on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "station/record.hpp"
#include "watch/stations/commands.hpp"
#include "watch/stations/hardware_book.hpp"
#include "watch/stations/wake_on_lan.hpp"

namespace {

using namespace watch;
namespace fs = std::filesystem;

// A reply packet as the poller hands it over: a header, then the record.
std::vector<std::uint8_t> reply(std::vector<std::uint8_t> record) {
    std::vector<std::uint8_t> p(station::header_size, 0);
    p.insert(p.end(), record.begin(), record.end());
    return p;
}

TEST(StationCommands, EachAnswerInWords) {
    struct sample {
        station_command command;
        std::vector<std::uint8_t> record;
        bool taken;
        std::string words;
    };
    const sample samples[] = {
        {station_command::message, {'M', 3, 1, 0, station::state_message_shown, 0, 0, 0, 0, 0}, true, "message shown"},
        {station_command::message, {'M', 3, 1, 0, station::state_locked, 0, 0, 0, 0, 0}, true,
         "message taken: it shows once the station is unlocked"},
        {station_command::lock, {'L', 3, 0, 0, station::state_locked, 0, 0x10, 0x0E, 0, 0}, true,
         "locked (ends by itself in 1 h)"},
        {station_command::lock, {'L', 3, 0, 0, station::state_locked, 0, 90, 0, 0, 0}, true, "locked (ends by itself in 90 s)"},
        {station_command::unlock, {'U', 3, 0, 0, 0, 0, 0, 0, 0, 0}, true, "unlocked"},
        {station_command::power_off, {'!', 3, station::reason_no_power_off, 0, 0, 0, 0, 0, 0, 0}, false,
         "refused: no power management to switch off with"},
        {station_command::message, {'!', 0x12, station::reason_graphics_mode, 0, 0, 0, 0, 0, 0, 0}, false,
         "refused: the screen is in a graphics mode"},
        {station_command::reboot, {'0', 3, 0, 0, 0, 0, 0, 0, 0, 0}, true, "rebooting"},
    };
    for (const sample& s : samples) {
        const command_result r = result_of(s.command, reply(s.record));
        EXPECT_EQ(r.taken, s.taken) << s.words;
        EXPECT_EQ(r.words, s.words);
    }
    EXPECT_EQ(result_of(station_command::unlock, {}).words, "no answer");
    for (const char* name : {"message", "lock", "unlock", "wake", "poweroff", "reboot"})
        EXPECT_EQ(name_of(*command_named(name)), name);
    EXPECT_FALSE(command_named("power-off"));
}

TEST(WakeOnLan, TheMagicPacketIsSixFFhAndTheAddressSixteenTimes) {
    const auto p = magic_packet({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(p.size(), 102u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(p[i], 0xFF);
    for (std::size_t i = 6; i < p.size(); ++i) EXPECT_EQ(p[i], (i - 6) % 6 + 1) << i;
    // A station on no network of this host's: the limited broadcast.
    EXPECT_EQ(wake_destination_for({{}, {198, 51, 100, 9, 0x87, 0xE9}}).text(), "255.255.255.255:9");
}

TEST(HardwareBook, RemembersWhatIsNewAndReadsTheLastLineOfEachStation) {
    const fs::path dir = fs::temp_directory_path() / ("kestro-book-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string path = (dir / "kestro" / "hardware_addresses").string();
    const station::address a{{}, {0x7F, 0, 0, 1, 0x87, 0xE9}}, b{{0, 0, 0, 1}, {0x0A, 0, 0, 5, 0x87, 0xE9}};
    hardware_book book = hardware_book::load(path);  // no file, no folder yet
    EXPECT_FALSE(book.find(a));
    std::string error;
    ASSERT_TRUE(book.remember(a, {2, 0, 0x5E, 0, 0x53, 1}, error)) << error;
    ASSERT_TRUE(book.remember(a, {2, 0, 0x5E, 0, 0x53, 1}, error));  // nothing new
    ASSERT_TRUE(book.remember(b, {2, 0, 0x5E, 0, 0x53, 2}, error));
    ASSERT_TRUE(book.remember(a, {2, 0, 0x5E, 0, 0x53, 3}, error));  // a new card
    {
        std::ofstream(path, std::ios::app) << "# a comment\nnot a line\n00000000:7F00000187EA zz:00\n";
    }
    std::ifstream in(path);
    int lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    EXPECT_EQ(lines, 3 + 3) << "one line for each news, none for the same again";
    const hardware_book again = hardware_book::load(path);
    EXPECT_EQ(station::hardware_address_text(*again.find(a)), "02:00:5e:00:53:03");
    EXPECT_EQ(station::hardware_address_text(*again.find(b)), "02:00:5e:00:53:02");
    fs::remove_all(dir);
}

}  // namespace
