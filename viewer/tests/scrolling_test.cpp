// The viewer's keys as a table: each case a document size, a start, keys, and where the view ends.
#include "viewer/scrolling.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace viewer {
namespace {

constexpr pc::key up{0x48, 0}, down{0x50, 0}, page_up{0x49, 0}, page_down{0x51, 0};
constexpr pc::key home{0x47, 0}, end{0x4F, 0}, left{0x4B, 0}, right{0x4D, 0};
constexpr pc::key escape{0x01, 0x1B}, q{0x10, 'q'}, capital_q{0x10, 'Q'};
constexpr pc::key keypad_up_numlock{0x48, '8'};  // the keypad's 8 with NumLock on
constexpr pc::key letter_a{0x1E, 'a'}, enter{0x1C, 0x0D}, alt_q{0x10, 0};

struct scroll_case {
    const char* what;
    std::size_t lines, widest;
    std::size_t top, left;  // start
    std::vector<pc::key> keys;
    std::size_t want_top, want_left;
    key_result last_result;
};

class Scrolling : public testing::TestWithParam<scroll_case> {};

TEST_P(Scrolling, MovesWithinTheEdges) {
    const scroll_case& c = GetParam();
    position p{.line_count = c.lines, .widest = c.widest, .top = c.top, .left = c.left};
    key_result result = key_result::unchanged;
    for (const pc::key k : c.keys) result = apply_key(p, k);
    EXPECT_EQ(p.top, c.want_top);
    EXPECT_EQ(p.left, c.want_left);
    EXPECT_EQ(result, c.last_result);
}

// 100 lines: the last page starts at line 77 (index 77 shows lines 78-100 on 23 rows).
INSTANTIATE_TEST_SUITE_P(cases, Scrolling, testing::Values(
    scroll_case{"down_one_line", 100, 10, 0, 0, {down}, 1, 0, key_result::moved},
    scroll_case{"up_at_the_top_stays", 100, 10, 0, 0, {up}, 0, 0, key_result::unchanged},
    scroll_case{"down_at_the_end_stops", 100, 10, 77, 0, {down}, 77, 0, key_result::unchanged},
    scroll_case{"down_to_the_end_then_no_further", 30, 10, 0, 0, {down, down, down, down, down, down, down, down},
                7, 0, key_result::unchanged},
    scroll_case{"page_down_keeps_one_line", 100, 10, 0, 0, {page_down}, 22, 0, key_result::moved},
    scroll_case{"page_down_stops_at_the_last_page", 100, 10, 70, 0, {page_down}, 77, 0, key_result::moved},
    scroll_case{"page_up_from_the_end", 100, 10, 77, 0, {page_up}, 55, 0, key_result::moved},
    scroll_case{"page_up_stops_at_the_top", 100, 10, 5, 0, {page_up}, 0, 0, key_result::moved},
    scroll_case{"end_shows_the_last_page", 100, 10, 3, 0, {end}, 77, 0, key_result::moved},
    scroll_case{"home_goes_to_top_and_first_column", 100, 200, 50, 40, {home}, 0, 0, key_result::moved},
    scroll_case{"end_goes_to_first_column", 100, 200, 0, 40, {end}, 77, 0, key_result::moved},
    scroll_case{"file_that_fits_never_moves", 23, 80, 0, 0, {down, page_down, end, right}, 0, 0,
                key_result::unchanged},
    scroll_case{"empty_file_never_moves", 0, 0, 0, 0, {down, end, page_down, right}, 0, 0, key_result::unchanged},
    scroll_case{"right_scrolls_eight_columns", 10, 200, 0, 0, {right}, 0, 8, key_result::moved},
    scroll_case{"right_stops_with_the_longest_line_end_in_column_80", 10, 85, 0, 0, {right, right}, 0, 5,
                key_result::unchanged},
    scroll_case{"left_back_to_the_first_column", 10, 200, 0, 8, {left, left}, 0, 0, key_result::unchanged},
    scroll_case{"keypad_key_with_numlock_acts_as_its_cursor_key", 100, 10, 5, 0, {keypad_up_numlock}, 4, 0,
                key_result::moved},
    scroll_case{"other_keys_ignored", 100, 10, 5, 0, {letter_a, enter, alt_q}, 5, 0, key_result::unchanged},
    scroll_case{"escape_leaves", 100, 10, 5, 0, {escape}, 5, 0, key_result::leave},
    scroll_case{"q_leaves", 100, 10, 5, 0, {q}, 5, 0, key_result::leave},
    scroll_case{"capital_q_leaves", 100, 10, 5, 0, {capital_q}, 5, 0, key_result::leave}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace viewer
