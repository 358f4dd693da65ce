// Home, End, PgUp and PgDn, which move in one step, against the walk of single steps that they
// stand for: from every position a walk of arrow keys can reach, over lists shorter than, as
// long as and much longer than the box, each key must leave the same screen (characters and
// attributes of every cell), bar row, current item, list pointer and cursor as the walk does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "menus/select_box.hpp"
#include "pc/video_bios.hpp"
#include "menu_fixture.hpp"

namespace {

using namespace menus_test;

struct menu_state {
    Screen screen{};
    int bar_row = 0, current = 0, pointer_position = 0, cursor_column = 0, cursor_row = 0;
    std::uint8_t up = 0, down = 0;
    bool operator==(const menu_state&) const = default;
};

std::ostream& operator<<(std::ostream& out, const menu_state& s) {
    return out << "bar row " << s.bar_row << ", item " << s.current << ", pointer at " << s.pointer_position
               << ", cursor " << s.cursor_column << "," << s.cursor_row << ", arrows " << int(s.up) << "/"
               << int(s.down);
}

int position_of(const menus::linkeddataitem* item) {
    int n = 1;
    for (const menus::linkeddataitem* p = menus::llhead; p; p = p->next, ++n)
        if (p == item) return n;
    return 0;
}

menu_state state_now() {
    menu_state s;
    s.screen = snapshot();
    s.bar_row = menus::highlightrow;
    s.current = menus::pointed_to_item;
    s.pointer_position = position_of(menus::llpointer);
    s.cursor_column = pc::cursor_column();
    s.cursor_row = pc::cursor_row();
    s.up = s.screen[menus::up_arrow_indicator];
    s.down = s.screen[menus::down_arrow_indicator];
    return s;
}

// The keys as the single steps they stand for.
void walk_home() {
    while (menus::llpointer->previous) menus::do_up_arrow_action();
}
void walk_end() {
    while (menus::llpointer->next) menus::do_down_arrow_action();
}
void walk_page_up() {
    for (int i = 0; i < menus::items - 1; ++i) menus::do_up_arrow_action();
}
void walk_page_down() {
    for (int i = 0; i < menus::items - 1; ++i) menus::do_down_arrow_action();
}

struct key_pair {
    const char* name;
    void (*walk)();
    void (*jump)();
};
constexpr key_pair key_pairs[] = {
    {"Home", walk_home, menus::do_home_action},
    {"End", walk_end, menus::do_end_action},
    {"PgUp", walk_page_up, menus::do_page_up_action},
    {"PgDn", walk_page_down, menus::do_page_down_action},
};

class Jumps : public MenuTest {
protected:
    // m.men (written by write()) in a box of `rows` rows, the bar on item `current` at row `bar`
    // reached with arrow keys, then `move`; the state it leaves.
    menu_state after(int rows, int current, int bar, void (*move)()) {
        fresh_pc();
        pc::textattr(0x3B);
        pc::clrscr();
        toolkit::savescreen();
        // With the bar on row `bar` and item `current` on it, the first row shows this item.
        const int first = current - bar + 1;
        if (first == 1) {
            for (int i = 1; i < current; ++i) host_->script(keys::down);
        } else {
            for (int i = 1; i < first + rows - 1; ++i) host_->script(keys::down);
            for (int i = 0; i < rows - bar; ++i) host_->script(keys::up);
        }
        host_->script(keys::enter);
        toolkit::kbscan = 0;
        EXPECT_EQ(menus::displayselectbox("m.men"), 0);
        toolkit::popwindow();  // the select box's save: the item window with its bar, as the key loop has it
        EXPECT_EQ(menus::pointed_to_item, current);
        EXPECT_EQ(menus::highlightrow, bar);
        move();
        return state_now();
    }
    void write(int count, int rows, int textwidth) {
        std::string menu;
        for (int i = 1; i <= count; ++i) menu += "Host number " + std::to_string(i) + "{c echo}\n";
        write_menu("m.men", menu, layout_text(0, 6, 2, textwidth, rows, "Stations"));
    }
    // Every position a walk of arrow keys reaches: the first row is 1, or the box is full.
    void check_every_position(int count, int rows, int textwidth) {
        write(count, rows, textwidth);
        for (int current = 1; current <= count; ++current) {
            for (int bar = 1; bar <= std::min(rows, current); ++bar) {
                const int first = current - bar + 1;
                if (first > 1 && first + rows - 1 > count) continue;
                for (const auto& k : key_pairs) {
                    SCOPED_TRACE(std::string(k.name) + " from item " + std::to_string(current) + " on row " +
                                 std::to_string(bar) + " of " + std::to_string(rows) + ", " +
                                 std::to_string(count) + " items");
                    const menu_state walked = after(rows, current, bar, k.walk);
                    const menu_state jumped = after(rows, current, bar, k.jump);
                    ASSERT_EQ(jumped, walked);
                }
            }
        }
    }
};

TEST_F(Jumps, LeaveWhatTheSingleStepsLeaveFromEveryReachablePosition) {
    // Lists shorter than the box, as long as it, one longer, and several times longer; boxes
    // of the fewest rows, a few, and the most the screen holds; item texts cut by the width.
    const std::tuple<int, int, int> shapes[] = {
        {1, 2, 20}, {2, 2, 20}, {3, 2, 20},  {1, 5, 20},  {4, 5, 20}, {5, 5, 20},  {6, 5, 20},
        {9, 5, 20}, {13, 5, 8}, {23, 4, 20}, {17, 17, 20}, {18, 17, 5}, {40, 17, 30}, {40, 3, 20},
    };
    for (const auto& [count, rows, textwidth] : shapes) check_every_position(count, rows, textwidth);
}

TEST_F(Jumps, TenThousandItems) {
    constexpr int count = 10'000, rows = 12;
    write(count, rows, 30);
    const std::tuple<int, int> starts[] = {{1, 1}, {6, 6}, {12, 12}, {5000, 3}, {9989, 12}, {9989, 1}, {10'000, 12}};
    for (const auto& [current, bar] : starts) {
        for (const auto& k : key_pairs) {
            SCOPED_TRACE(std::string(k.name) + " from item " + std::to_string(current) + " on row " + std::to_string(bar));
            ASSERT_EQ(after(rows, current, bar, k.jump), after(rows, current, bar, k.walk));
        }
    }
    after(rows, 1, 1, menus::do_end_action);
    EXPECT_EQ(menus::pointed_to_item, count);
    EXPECT_EQ(menus::highlightrow, rows);
    EXPECT_EQ(cells(2 + 3 + rows - 1, 6 + 3, 6 + 3 + 16), "Host number 10000");
}

}  // namespace
