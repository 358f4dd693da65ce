// The example menu tree is the demo: every menu file in it must load as meant. This reads the
// files by the console's rules (DOS text, 131-character reads, the comment forms, the item split,
// the layout file name and its six bounded values) and checks each line and each link.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <ranges>
#include <regex>
#include <set>
#include <sstream>

#include "viewer/file_lookup.hpp"
#include "viewer/tests/temp_tree.hpp"

namespace viewer {
namespace {

namespace fs = std::filesystem;

const fs::path examples{KESTRO_EXAMPLES_DIR};

// Links that are broken on purpose, to show the error windows, and files the tree makes itself.
const std::set<std::string> menus_meant_missing{"archive.men"};
const std::set<std::string> layouts_meant_missing{"annex.men"};
const std::set<std::string> browse_files_meant_missing{"no-such-file.txt", "last-run.txt"};
const std::set<std::string> demo_nodes{"7F00000187E9", "7F00000187EA", "7F00000187EB", "7F00000187EC",
                                       "7F00000187ED"};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream file(p, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The lines a DOS text read gives, each with its line end; a last piece without one is marked.
struct dos_line {
    std::string text;  // line end included when it has one
    bool at_end_of_file = false;
};

std::vector<dos_line> dos_lines(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c == '\x1A') break;
        if (c != '\r') text.push_back(c);
    }
    std::vector<dos_line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t length = (end == std::string::npos ? text.size() : end + 1) - start;
        lines.push_back({text.substr(start, length), end == std::string::npos});
        start += length;
    }
    return lines;
}

fs::path find_example(const std::string& name) {
    const testing_support::current_directory in(examples);
    const auto found = find_ignoring_case(name);
    return found ? examples / *found : fs::path{};
}

// The console's layout file name: the last three characters become DEF.
std::string layout_name(std::string menu) {
    menu.replace(menu.size() - 3, 3, "DEF");
    return menu;
}

struct layout {
    int order = 0, x1 = 0, y1 = 0, textwidth = 0, items = 0;
    std::string title;
};

// Reads a layout file, failing the test for any value the console would have to change.
layout read_layout(const fs::path& p) {
    const auto lines = dos_lines(read_bytes(p));
    layout l;
    if (lines.size() < 6) {
        ADD_FAILURE() << p << ": six lines wanted";
        return l;
    }
    std::array<std::string, 6> values;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string& line = lines[i].text;
        const auto equal = line.find('=');
        EXPECT_NE(equal, std::string::npos) << p << " line " << i + 1;
        values[i] = line.substr(equal + 1);
        if (!values[i].empty() && values[i].back() == '\n') values[i].pop_back();
    }
    const std::regex number("[0-9]+");
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(std::regex_match(values[i], number)) << p << " line " << i + 1 << ": '" << values[i] << "'";
    }
    l = {std::atoi(values[0].c_str()), std::atoi(values[1].c_str()), std::atoi(values[2].c_str()),
         std::atoi(values[3].c_str()), std::atoi(values[4].c_str()), values[5]};
    EXPECT_TRUE(l.order == 0 || l.order == 1) << p;
    EXPECT_TRUE(l.x1 >= 1 && l.x1 <= 70) << p;
    EXPECT_TRUE(l.y1 >= 1 && l.y1 <= 20) << p;
    EXPECT_TRUE(l.textwidth >= 1 && l.x1 + l.textwidth <= 75) << p;
    EXPECT_TRUE(l.items >= 2 && l.y1 + l.items <= 20) << p;
    EXPECT_FALSE(l.title.empty()) << p;
    EXPECT_LE(l.title.size(), std::min<std::size_t>(77, l.textwidth + 2)) << p << ": title wider than the box";
    return l;
}

struct item {
    std::string displayed, hidden;
};

struct menu {
    layout box;
    std::vector<item> items;
};

// Reads a menu file: every line is a comment, a blank line or a well-formed item.
menu read_menu(const fs::path& p, const layout& box) {
    const std::string bytes = read_bytes(p);
    EXPECT_TRUE(!bytes.empty() && bytes.back() == '\n') << p << ": the last line needs its line end";
    menu m{box, {}};
    const std::regex workstation(R"(\[[0-9A-Fa-f]{8}\] \[[0-9A-Fa-f]{12}\])");
    for (const dos_line& line : dos_lines(bytes)) {
        const std::string& x = line.text;
        EXPECT_LE(x.size(), 131u) << p << ": a line longer than one read: " << x;
        if (line.at_end_of_file || x.find("*}") != std::string::npos || x.empty() || x[0] == '\n' || x[0] == '/')
            continue;
        const auto open = x.find('{');
        const auto close = x.find('}', open == std::string::npos ? 0 : open);
        if (open == std::string::npos || close == std::string::npos) {
            ADD_FAILURE() << p << ": an item line without {hidden text}: " << x;
            continue;
        }
        item it{x.substr(0, open), x.substr(open + 1, close - open - 1)};
        EXPECT_LE(it.displayed.size(), static_cast<std::size_t>(box.textwidth)) << p << ": cut: " << it.displayed;
        EXPECT_LE(it.hidden.size(), 79u) << p;
        const bool action_with_argument = it.hidden.size() > 2 && std::string("mMxXbB").find(it.hidden[0]) !=
                                                                      std::string::npos && it.hidden[1] == ' ';
        EXPECT_TRUE(it.hidden.empty() || action_with_argument || std::regex_match(it.hidden, workstation))
            << p << ": hidden text '" << it.hidden << "'";
        m.items.push_back(it);
    }
    return m;
}

// The whole tree from kstmenu1.men, by lower-case menu name, with the deepest level each is
// reached at by a path that opens no menu twice.
struct tree {
    std::map<std::string, menu> menus;
    std::map<std::string, int> depth;
    std::set<std::string> missing_menus, missing_layouts, browsed, nodes;
    int commands = 0;
};

void visit(tree& t, const std::string& name, int depth, std::set<std::string>& path) {
    const std::string key = lower(name);
    if (path.contains(key)) return;
    t.depth[key] = std::max(t.depth[key], depth);
    if (!t.menus.contains(key)) {
        // The console opens the layout file first, so a missing layout is the error it reports.
        const fs::path layout_file = find_example(layout_name(name));
        const fs::path menu_file = find_example(name);
        if (layout_file.empty()) {
            t.missing_layouts.insert(key);
            return;
        }
        if (menu_file.empty()) {
            t.missing_menus.insert(key);
            return;
        }
        t.menus[key] = read_menu(menu_file, read_layout(layout_file));
        for (const item& it : t.menus[key].items) {
            const std::string argument = it.hidden.size() > 2 ? it.hidden.substr(2) : "";
            switch (std::tolower(static_cast<unsigned char>(it.hidden.empty() ? ' ' : it.hidden[0]))) {
            case 'b': t.browsed.insert(argument); break;
            case 'x': ++t.commands; break;
            case '[': t.nodes.insert(it.hidden.substr(12, 12)); break;
            }
        }
    }
    if (!t.menus.contains(key)) return;
    path.insert(key);
    for (const item& it : std::vector<item>(t.menus[key].items)) {
        if (!it.hidden.empty() && std::tolower(static_cast<unsigned char>(it.hidden[0])) == 'm')
            visit(t, it.hidden.substr(2), depth + 1, path);
    }
    path.erase(key);
}

tree walk_tree() {
    tree t;
    std::set<std::string> path;
    visit(t, "kstmenu1.men", 1, path);
    return t;
}

TEST(ExampleTree, EveryMenuLoadsAndOnlyTheBrokenLinksMeantAreBroken) {
    const tree t = walk_tree();
    EXPECT_TRUE(t.menus.contains("kstmenu1.men"));
    EXPECT_EQ(t.missing_menus, menus_meant_missing);
    EXPECT_EQ(t.missing_layouts, layouts_meant_missing);
    for (const std::string& file : t.browsed) {
        const bool found = !find_example(file).empty() || file == help_file_name;
        EXPECT_TRUE(found || browse_files_meant_missing.contains(file)) << "browse item names " << file;
    }
}

TEST(ExampleTree, ShowsEveryFeature) {
    const tree t = walk_tree();
    EXPECT_GE(std::ranges::max(t.depth | std::views::values), 4) << "three levels of sub-menus";
    EXPECT_TRUE(std::ranges::any_of(t.menus | std::views::values, [](const menu& m) { return m.box.order == 1; }))
        << "a menu in ascending order";
    EXPECT_TRUE(std::ranges::any_of(t.menus | std::views::values, [](const menu& m) {
        return m.items.size() >= 15 && static_cast<int>(m.items.size()) > m.box.items;
    })) << "a list long enough to scroll";
    EXPECT_GE(t.commands, 3);
    EXPECT_TRUE(t.browsed.contains("kestro.txt"));
    EXPECT_TRUE(t.browsed.contains("README.txt"));
    for (const std::string& node : demo_nodes) EXPECT_TRUE(t.nodes.contains(node)) << node;
    EXPECT_TRUE(t.nodes.contains("7F0000018800")) << "a workstation that never answers";
    bool other_network = false;
    for (const auto& [name, m] : t.menus) {
        for (const item& it : m.items) {
            if (it.hidden.starts_with("[") && it.hidden.substr(1, 8) != "00000000") other_network = true;
        }
    }
    EXPECT_TRUE(other_network) << "a workstation on an unreachable network";
}

TEST(ExampleTree, EveryFileIsPartOfTheTreeAndCopiedByTheBuild) {
    const tree t = walk_tree();
    const fs::path copied = fs::path(KESTRO_SHARE_DIR) / "examples";
    for (const auto& entry : fs::directory_iterator(examples)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") || name == "CMakeLists.txt" || browse_files_meant_missing.contains(name)) continue;
        const std::string ext = lower(entry.path().extension().string());
        if (ext == ".men") {
            EXPECT_TRUE(t.depth.contains(lower(name))) << name << " is opened by no menu";
        }
        EXPECT_TRUE(fs::exists(copied / name)) << name << " is missing from the build's copy of the examples";
    }
}

}  // namespace
}  // namespace viewer
