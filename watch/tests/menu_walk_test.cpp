// The walk over a menu tree on disk: sub-menus followed in any case, cycles read once, missing
// menus noted, one station under two names kept once, groups named by the menu's title.
#include "watch/menu_tree/menu_walk.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace watch;

class MenuWalk : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-walk-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream out(dir / name, std::ios::binary);
        out << text;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

std::vector<std::string> names(const menu_tree& t) {
    std::vector<std::string> n;
    for (const menu_station& s : t.stations) n.push_back(s.name);
    return n;
}

TEST_F(MenuWalk, FollowsSubMenusInAnyCaseReadsACycleOnceAndNotesMissingFiles) {
    write("top.men", "/ a comment\nOne{[00000000] [7F00000187E9]}\nSub{m SUB.MEN}\nGone{m gone.men}\n"
                     "Tool{x ls}\nSelf{m top.men}\n");
    write("sub.men", "Two {[00000C1A] [0000C0A84E21]}\nUp{M top.men}\nDeeper{m deep.men}\n");
    write("Deep.Men", "Three{[00000000] [7F00000187EA]}\nBack{m sub.men}\n");
    write("top.DEF", "order=0\nx1=1\ny1=1\ntextwidth=30\nitems=4\ntitle=Head office\n");
    const menu_tree t = walk_menus({path("top.men")});
    EXPECT_EQ(names(t), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(t.menus_read, 3u);
    ASSERT_EQ(t.problems.size(), 1u);
    EXPECT_NE(t.problems[0].find("gone.men"), std::string::npos);
    EXPECT_EQ(t.stations[0].group, "Head office");  // the layout's title
    EXPECT_EQ(t.stations[1].group, "sub.men");      // no layout file: the file's name
    EXPECT_EQ(station::address_text(t.stations[1].address), "[00000C1A] [0000C0A84E21]");
}

TEST_F(MenuWalk, OneStationUnderTwoNamesIsOneStation) {
    write("a.men", "Front desk{[00000000] [7F00000187E9]}\nReception{[00000000] [7f00000187e9]}\n"
                   "Front desk{[00000000] [7F00000187E9]}\nOther{[00000000] [7F00000187EA]}\n");
    const menu_tree t = walk_menus({path("a.men")});
    ASSERT_EQ(t.stations.size(), 2u);
    EXPECT_EQ(t.stations[0].name, "Front desk");
    EXPECT_EQ(t.stations[0].aliases, std::vector<std::string>{"Reception"});
}

TEST_F(MenuWalk, SeveralRootsAndAMissingRoot) {
    write("a.men", "A{[00000000] [7F00000187E9]}\n");
    write("b.men", "B{[00000000] [7F00000187EA]}\nA again{m a.men}\n");
    const menu_tree t = walk_menus({path("a.men"), path("missing.men"), path("B.MEN")});
    EXPECT_EQ(names(t), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(t.problems.size(), 1u);
}

TEST_F(MenuWalk, NamesInCodePage437AndUtf8BecomeUtf8) {
    write("a.men", "Caf\x82{[00000000] [7F00000187E9]}\n"          // cp437 é
                   "Bell\x07{[00000000] [7F00000187EB]}\nSub{m b.men}\n");  // a control character
    write("b.men", "Caf\xC3\xA9 2{[00000000] [7F00000187EA]}\n");    // a UTF-8 file
    const menu_tree t = walk_menus({path("a.men")});
    EXPECT_EQ(names(t), (std::vector<std::string>{"Café", "Bell•", "Café 2"}));
}

TEST_F(MenuWalk, TenThousandStations) {
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "S%05d{[00000000] [7F00%06X]}\n", i, 0x10000 + i);
        text += line;
    }
    write("big.men", text);
    const menu_tree t = walk_menus({path("big.men")});
    EXPECT_EQ(t.stations.size(), 10000u);
}

TEST_F(MenuWalk, BroadcastAddressesAreQuietened) {
    write("a.men", "All{[ffffffff] [FFFFFFFFFFFF]}\n");
    const menu_tree t = walk_menus({path("a.men")});
    ASSERT_EQ(t.stations.size(), 1u);
    EXPECT_EQ(station::address_text(t.stations[0].address), "[00000000] [000000000000]");
}

}  // namespace

namespace {

TEST_F(MenuWalk, AnItemMayNameTheStationsHardwareAddressWhereTheConsoleReadsNothing) {
    write("top.men",
          "Named{[00000000] [7F00000187E9] mac=00:1A:2b:3c:4d:5e}\n"
          "Too soon{[00000000] [7F0000018mac=00:1a:2b:3c:4d:5e}\n"  // inside the address: not read
          "Bad{[00000000] [7F00000187EB] mac=00:1a:2b}\n"
          "Plain{[00000000] [7F00000187EC]}\n"
          "Alias{[00000000] [7F00000187EC] mac=02-00-5e-00-53-01}\n");
    const menu_tree t = walk_menus({path("top.men")});
    ASSERT_EQ(t.stations.size(), 4u);
    const auto text = [](const menu_station& s) { return s.hardware ? station::hardware_address_text(*s.hardware) : "none"; };
    EXPECT_EQ(text(t.stations[0]), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(text(t.stations[1]), "none");
    EXPECT_EQ(text(t.stations[2]), "none");
    EXPECT_EQ(text(t.stations[3]), "02:00:5e:00:53:01") << "from the item that names the station again";
}

}  // namespace
