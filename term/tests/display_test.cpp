// Whether two display snapshots show the same picture: the idle path compares only what the
// mode shows, so a change elsewhere is no change and a change there always is.
#include <gtest/gtest.h>

#include <functional>

#include "term/display.hpp"

namespace term {
namespace {

TEST(Display, SamePictureComparesWhatTheModeShows) {
    struct {
        const char* name;
        std::uint8_t mode;
        std::function<void(display_snapshot&)> change;
        bool same;
    } const cases[] = {
        {"text mode, a graphics byte", 3, [](display_snapshot& s) { s.graphics[100] = 1; }, true},
        {"text mode, the last text byte", 3, [](display_snapshot& s) { s.text[3999] = 1; }, false},
        {"40 columns, past its 2000 bytes", 1, [](display_snapshot& s) { s.text[2000] = 1; }, true},
        {"40 columns, its last byte", 1, [](display_snapshot& s) { s.text[1999] = 1; }, false},
        {"mode 12h, the last graphics byte", 0x12, [](display_snapshot& s) { s.graphics[38399] = 1; }, false},
        {"mode 12h, a text byte", 0x12, [](display_snapshot& s) { s.text[0] = 1; }, true},
        {"mode 11h, the last graphics byte", 0x11, [](display_snapshot& s) { s.graphics[38399] = 1; }, false},
        {"the cursor", 3, [](display_snapshot& s) { s.cursor_column = 5; }, false},
        {"the cursor's shape", 3, [](display_snapshot& s) { s.cursor_start = 0; }, false},
        {"the border", 3, [](display_snapshot& s) { s.border = 6; }, false},
        {"a mode set to the same mode", 3, [](display_snapshot& s) { ++s.mode_changes; }, false},
        {"the mode", 3, [](display_snapshot& s) { s.mode = 7; }, false},
    };
    for (const auto& c : cases) {
        display_snapshot a;
        a.mode = c.mode;
        display_snapshot b = a;
        EXPECT_TRUE(same_picture(a, b)) << c.name;
        c.change(b);
        EXPECT_EQ(same_picture(a, b), c.same) << c.name;
    }
}

}  // namespace
}  // namespace term
