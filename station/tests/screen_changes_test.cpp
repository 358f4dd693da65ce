// The changes keys make, as bytes: the asking, the promise and a changed block's message.
#include <gtest/gtest.h>

#include <vector>

#include "station/screen_changes.hpp"

namespace {

using namespace std::chrono_literals;

// A changed block of B800:0200 in mode 3, cursor at column 5 of row 2, then 512 bytes.
std::vector<std::uint8_t> changed_message() {
    std::vector<std::uint8_t> m{'C', 3, 0x00, 0x02, 0x00, 0xB8, 0x00, 0x02, 5, 2};
    for (int i = 0; i < 512; ++i) m.push_back(static_cast<std::uint8_t>(i));
    return m;
}

TEST(ScreenChanges, AChangedBlockIsReadWithItsAddressModeAndCursor) {
    const auto m = changed_message();
    const auto b = station::read_changed_block(m);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->mode, 3);
    EXPECT_EQ(b->segment, 0xB800);
    EXPECT_EQ(b->offset, 0x0200);
    EXPECT_EQ(b->cursor_column, 5);
    EXPECT_EQ(b->cursor_row, 2);
    ASSERT_EQ(b->bytes.size(), 512u);
    EXPECT_EQ(b->bytes[511], 255);
}

TEST(ScreenChanges, AnythingElseIsNoChangedBlock) {
    struct bad {
        const char* what;
        std::size_t at;  // the byte changed, or the length cut to
        std::uint8_t value;
        bool cut;
    };
    for (const bad& b : {bad{"a block read's reply", 0, '1', false}, bad{"a key reply", 0, 'K', false},
                         bad{"a quantity other than a block", 6, 0x01, false}, bad{"one byte short", 521, 0, true},
                         bad{"the record alone", 10, 0, true}}) {
        auto m = changed_message();
        if (b.cut) m.resize(b.at);
        else m[b.at] = b.value;
        EXPECT_FALSE(station::read_changed_block(m)) << b.what;
    }
    auto longer = changed_message();
    longer.push_back(0);
    EXPECT_FALSE(station::read_changed_block(longer)) << "one byte long";
}

TEST(ScreenChanges, TheAskingAndThePromiseTravelInTheirBytes) {
    std::vector<std::uint8_t> request{'K', 'A', 7, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FALSE(station::changes_asked(request)) << "a key request from a console that does not ask";
    station::ask_for_changes(request);
    EXPECT_EQ(request[4], 1);
    EXPECT_EQ(request[8], 0) << "bytes 8-9 stay 0: stations refuse a request with anything there";
    EXPECT_TRUE(station::changes_asked(request));

    std::vector<std::uint8_t> reply{'K', 3, 8, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(station::changes_promised(reply), 0ms) << "a station that sends no changes";
    station::promise_changes(reply, 100ms);
    EXPECT_EQ(reply[6], 100);
    EXPECT_EQ(reply[7], 0);
    EXPECT_EQ(station::changes_promised(reply), 100ms);
    EXPECT_EQ(reply[2], 8) << "the acknowledgement is left as it was";
    station::promise_changes(reply, 100s);
    EXPECT_EQ(station::changes_promised(reply), 65535ms) << "held to what two bytes say";
}

}  // namespace
