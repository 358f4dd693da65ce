// The session commands' data: texts within their limits, hardware addresses in their forms,
// what a session's status reply carries, the requests a console seals.
#include <gtest/gtest.h>

#include "station/commands.hpp"

namespace {

TEST(CommandTexts, LimitsOfLinesAndLength) {
    struct sample {
        std::string text;
        bool fits;
        std::size_t lines;
    };
    const std::string sixty(60, 'x');
    const sample samples[] = {
        {"", true, 0},
        {"one line", true, 1},
        {"two\nlines\n", true, 2},  // a final line feed ends the last line
        {"\n\nthird", true, 3},     // empty lines count
        {sixty, true, 1},
        {sixty + "x", false, 1},
        {"1\n2\n3\n4\n5\n6\n7\n8", true, 8},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9", false, 9},
        {std::string(8 * 61 - 1, 'x'), false, 1},
        {std::string(8 * 61, '\n'), false, 488},
    };
    for (const sample& s : samples) {
        EXPECT_EQ(station::text_problem(s.text).empty(), s.fits) << s.text.substr(0, 20);
        EXPECT_EQ(station::text_lines(s.text).size(), s.lines) << s.text.substr(0, 20);
    }
    EXPECT_EQ(station::text_problem(sixty + "x"), "line 1 is longer than 60 characters");
}

TEST(CommandTexts, RequestsCarryTheirTextAfterTheRecord) {
    const auto m = station::message_request(0x1234, "Hi");
    EXPECT_EQ(m, (std::vector<std::uint8_t>{'M', 'A', 0x34, 0x12, 0, 0, 2, 0, 0, 0, 'H', 'i'}));
    EXPECT_EQ(station::lock_request(""), (std::vector<std::uint8_t>{'L', 'A', 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(HardwareAddresses, TheFormsTakenAndWrittenBack) {
    struct sample {
        const char* text;
        std::optional<std::string> read;
    };
    for (const sample& s : {sample{"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"}, sample{"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"},
                           sample{"00:1a-2b:3c:4d:5e", {}}, sample{"00:1a:2b:3c:4d", {}}, sample{"00:1a:2b:3c:4d:5g", {}},
                           sample{"001a2b3c4d5e", {}}, sample{"00:00:00:00:00:00", {}}, sample{"", {}},
                           sample{"ff:ff:ff:ff:ff:ff", "ff:ff:ff:ff:ff:ff"}}) {
        const auto a = station::parse_hardware_address(s.text);
        EXPECT_EQ(a ? std::optional(station::hardware_address_text(*a)) : std::nullopt, s.read) << s.text;
    }
}

TEST(StatusExtras, TheStateByteAndTheHardwareAddressWhenSent) {
    const std::vector<std::uint8_t> plain{'3', 3, 0, 0, 0, 0, 0, 0, 5, 2};
    EXPECT_EQ(station::status_extras_of(plain).state, station::station_state{});
    EXPECT_FALSE(station::status_extras_of(plain).hardware);
    std::vector<std::uint8_t> full = plain;
    full[4] = station::state_locked | station::state_message_shown;
    full.insert(full.end(), {0x02, 0, 0x5E, 0, 0x53, 1});
    const auto e = station::status_extras_of(full);
    EXPECT_EQ(e.state, (station::station_state{true, true}));
    ASSERT_TRUE(e.hardware);
    EXPECT_EQ(station::hardware_address_text(*e.hardware), "02:00:5e:00:53:01");
}

}  // namespace
