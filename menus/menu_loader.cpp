// Loading a menu: layout values, the item list, and the window for a file that cannot be opened.
#include "menus/menu_loader.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "menus/dos_text_file.hpp"
#include "menus/item_line.hpp"
#include "menus/item_list.hpp"
#include "pc/conio.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/window_stack.hpp"

namespace menus {
namespace {

constexpr std::string_view empty_list_line = "Empty List";

// The displayed part of a UTF-8 line (before its first "{") becomes the code page 437
// characters the menu box shows, one byte each, so that the text width counts characters. The
// hidden part stays as written: it names files and commands for this system.
std::string shown_as_pc_text(std::string_view x, pc::text_encoding encoding) {
    if (encoding == pc::text_encoding::cp437) return std::string(x);
    const std::size_t open = std::min(x.find('{'), x.size());
    return pc::to_cp437(x.substr(0, open), encoding) + std::string(x.substr(open));
}

// Where a menu's item lines go: appended in file order, or for a sorted menu placed in
// ascending order all at once when the file has been read.
class item_sink {
public:
    explicit item_sink(const menu_layout& layout) : layout_(layout) {
        if (layout.order != 0) ascending_.emplace();
    }

    void add(std::string_view line, pc::text_encoding encoding, refusal refused = refusal::none) {
        std::array<char, 80> t_displayed{};
        std::array<char, 80> t_hidden{};
        const std::string x = shown_as_pc_text(line, encoding);
        breaktext(x, t_displayed, t_hidden, layout_.textwidth);
        if (ascending_)
            ascending_->add(text_of(t_displayed), text_of(t_hidden), refused);
        else
            addtolink(text_of(t_displayed), text_of(t_hidden), layout_.order, refused);
        ++counteditems;
    }

private:
    const menu_layout& layout_;
    std::optional<ascending_items> ascending_;
};

// Returns whether item lines were left out after the largest count.
bool read_items(dos_text_file& infile, const menu_layout& layout) {
    counteditems = 0;
    llhead = lltail = nullptr;
    item_sink items(layout);
    text_line intext;
    bool left_out = false;
    while (infile.read_line(intext)) {
        const std::string_view x = text_of(intext.text);
        if (test_dataitem(x) != -1) continue;
        if (counteditems == most_items) {
            left_out = true;
            break;
        }
        items.add(x, infile.encoding(), refusal_of(x, intext.cut, intext.brace_in_rest));
    }
    if (counteditems == 0) items.add(empty_list_line, pc::text_encoding::cp437);
    return left_out;
}

}  // namespace

void show_menu_configuration_error(std::string_view heading, std::string_view name) {
    toolkit::displaytextwindow(20, 10, 60, 15, 0x4F, 0x4F, " Menu Configuration Error ", 1);
    pc::gotoxy(2, 2);
    const std::string h(heading), n(name);
    pc::cprintf("%s\n\r %s", h.c_str(), n.c_str());
    do {
        toolkit::tic();
    } while (toolkit::kbkeypressed != 1);
    toolkit::popwindow();
    toolkit::kbscan = 0;
}

std::int16_t load_menu(std::string_view filename, menu_layout& layout) {
    bool items_left_out = false;
    return load_menu(filename, layout, items_left_out);
}

std::int16_t load_menu(std::string_view filename, menu_layout& layout, bool& items_left_out) {
    items_left_out = false;
    const std::string inifilename = layout_file_name(filename);
    {
        auto layout_file = dos_text_file::open(inifilename);
        if (!layout_file) {
            show_menu_configuration_error("Could not find:", inifilename);
            return -1;
        }
        layout = read_layout(*layout_file);
    }
    toolkit::items = layout.items;
    auto infile = dos_text_file::open(filename);
    if (!infile) {
        show_menu_configuration_error("No such file:", filename);
        return -1;
    }
    items_left_out = read_items(*infile, layout);
    return 0;
}

}  // namespace menus
