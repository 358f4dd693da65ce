// Key sequencing: nothing typed twice, nothing skipped, in order, over a channel that loses
// requests and acknowledgements; and where numbers wrap.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "station/key_sequence.hpp"
#include "station/screen_changes.hpp"

namespace {

using station::key_press;

std::vector<key_press> keys(std::initializer_list<std::uint8_t> letters) {
    std::vector<key_press> out;
    for (std::uint8_t c : letters) out.push_back({0x10, c});
    return out;
}

struct target {
    std::vector<key_press> typed;
    std::size_t room = 1000;
    std::size_t operator()(std::span<const key_press> k) {
        const std::size_t n = std::min(room, k.size());
        typed.insert(typed.end(), k.begin(), k.begin() + n);
        room -= n;
        return n;
    }
};

TEST(KeyIntake, AppliesEachKeyOnce) {
    struct step {
        const char* what;
        std::uint16_t first;
        std::vector<key_press> keys;
        std::size_t room;
        std::uint16_t expected_after;
        std::size_t typed_after;
    };
    const std::vector<step> steps = {
        {"probe sets E", 100, {}, 1000, 100, 0},
        {"three keys", 100, keys({'a', 'b', 'c'}), 1000, 103, 3},
        {"the same request again", 100, keys({'a', 'b', 'c'}), 1000, 103, 3},
        {"overlap: two old, one new", 101, keys({'b', 'c', 'd'}), 1000, 104, 4},
        {"a gap: nothing", 106, keys({'g'}), 1000, 104, 4},
        {"target takes one of two", 104, keys({'e', 'f'}), 1, 105, 5},
        {"the rest when resent", 104, keys({'e', 'f'}), 1000, 106, 6},
        {"old entirely", 90, keys({'x'}), 1000, 106, 6},
        {"a new probe starts again", 500, {}, 1000, 500, 6},
    };
    station::key_intake intake;
    target t;
    for (const auto& s : steps) {
        t.room = s.room;
        EXPECT_EQ(intake.take(s.first, s.keys, std::ref(t)), s.expected_after) << s.what;
        EXPECT_EQ(t.typed.size(), s.typed_after) << s.what;
    }
    EXPECT_EQ(t.typed, keys({'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST(KeyIntake, NumbersWrap) {
    station::key_intake intake;
    target t;
    intake.take(65534, {}, std::ref(t));
    EXPECT_EQ(intake.take(65534, keys({'a', 'b', 'c'}), std::ref(t)), 1);
    EXPECT_EQ(intake.take(65535, keys({'b', 'c', 'd'}), std::ref(t)), 2);  // 65535 is "before" 1
    EXPECT_EQ(t.typed, keys({'a', 'b', 'c', 'd'}));
}

TEST(KeyOutbox, AcknowledgementsMoveTheWindow) {
    station::key_outbox out(65530);
    for (int c = 'a'; c < 'a' + 40; ++c) out.push({0x10, static_cast<std::uint8_t>(c)});
    auto run = out.next_run();
    EXPECT_EQ(run.first, 65530);
    EXPECT_EQ(run.count, 32u);  // never more than a request carries
    out.acknowledge(65529);     // behind: nothing
    out.acknowledge(65530 + 33 - 65536);  // beyond what was sent: nothing
    EXPECT_EQ(out.behind(), 40u);
    out.acknowledge(static_cast<std::uint16_t>(65530 + 10));
    EXPECT_EQ(out.behind(), 30u);
    run = out.next_run();
    EXPECT_EQ(run.first, 4);
    EXPECT_EQ(run.keys[0].ascii, 'a' + 10);
    out.acknowledge(static_cast<std::uint16_t>(4 + 30));
    EXPECT_EQ(out.behind(), 0u);
    EXPECT_EQ(out.next_run().count, 0u);
}

TEST(KeyOutbox, ARunEndsWhereTheModifiersChange) {
    station::key_outbox out(0);
    out.push({0x1E, 'a'});
    out.push({0x1F, 's'});
    out.push({0x48, 0xE0, station::key_shift});  // Shift+Up
    out.push({0x48, 0xE0, station::key_shift});
    out.push({0x1E, 'a'});
    auto run = out.next_run();
    EXPECT_EQ(run.count, 2u);
    out.acknowledge(2);
    run = out.next_run();
    ASSERT_EQ(run.count, 2u);
    EXPECT_EQ(run.first, 2);
    EXPECT_EQ(run.keys[1], (station::key_press{0x48, 0xE0, station::key_shift}));
    out.acknowledge(4);
    EXPECT_EQ(out.next_run().count, 1u);
}

TEST(KeyModifiers, ShareRecordByteFourWithTheAskForChanges) {
    std::array<std::uint8_t, station::record_size> record{};
    station::ask_for_changes(record);
    station::put_key_modifiers(record, station::key_ctrl | station::key_shift);
    EXPECT_EQ(record[4], 0x01 | 0x0A);
    EXPECT_TRUE(station::changes_asked(record));
    EXPECT_EQ(station::key_modifiers_of(record), station::key_ctrl | station::key_shift);
    station::put_key_modifiers(record, 0xFF);  // only the three bits are written
    EXPECT_EQ(record[4], 0x0F);
    station::put_key_modifiers(record, 0);
    EXPECT_EQ(record[4], 0x01);
    record[4] = 0xF1;  // bits past them are not modifiers
    EXPECT_EQ(station::key_modifiers_of(record), 0);
}

// Both ends over a channel that drops a third of the requests and a third of the replies, with
// a receiver that sometimes has room for only a few keys: every key arrives once, in order.
TEST(KeySequence, LossyChannelDeliversInOrder) {
    std::mt19937 random(16);
    station::key_outbox out(65000);  // wraps on the way
    station::key_intake intake;
    target t;
    intake.take(out.acknowledged(), {}, std::ref(t));  // control taken
    std::vector<key_press> sent;
    for (int i = 0; i < 3000; ++i) {
        const key_press k{static_cast<std::uint8_t>(i % 90), static_cast<std::uint8_t>(i * 7)};
        out.push(k);
        sent.push_back(k);
    }
    for (int turn = 0; turn < 100000 && out.behind() > 0; ++turn) {
        const auto run = out.next_run();
        if (random() % 3 == 0) continue;  // request lost
        t.room = random() % 4 == 0 ? random() % 3 : 1000;
        const std::uint16_t e = intake.take(run.first, std::span(run.keys).first(run.count), std::ref(t));
        if (random() % 3 == 0) continue;  // acknowledgement lost
        out.acknowledge(e);
    }
    EXPECT_EQ(out.behind(), 0u);
    EXPECT_EQ(t.typed, sent);
}

}  // namespace
