// The walk over the menu tree, breadth first, with a set of the files already read.
#include "watch/menu_tree/menu_walk.hpp"

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "menus/dos_text_file.hpp"
#include "menus/item_line.hpp"
#include "menus/layout.hpp"
#include "menus/menu_loader.hpp"
#include "watch/menu_tree/menu_text.hpp"

namespace watch {
namespace {

namespace fs = std::filesystem;

// The hidden text's argument: from its third character on (as the console's actions read it).
std::string_view argument_of(std::string_view hidden) { return hidden.size() < 3 ? std::string_view{} : hidden.substr(2); }

bool names_submenu(std::string_view hidden) { return !hidden.empty() && (hidden[0] == 'm' || hidden[0] == 'M'); }

std::string trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return std::string(s);
}

// The file a menu name opens, as the console finds it: as given, else without regard to case.
std::optional<fs::path> existing_file(const fs::path& name) {
    std::error_code ec;
    if (fs::is_regular_file(name, ec)) return name;
    if (auto other = menus::find_without_case(name.string())) return fs::path(*other);
    return std::nullopt;
}

// The identity of a file, so that two names of one file are read once.
std::string identity(const fs::path& file) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(file, ec);
    return ec ? file.lexically_normal().string() : canonical.string();
}

// The group a menu's stations go under: the title of its layout file, else the file name.
std::string group_name(const fs::path& file) {
    if (auto layout_file = menus::dos_text_file::open(menus::layout_file_name(file.string()))) {
        const menus::menu_layout layout = menus::read_layout(*layout_file);
        const std::string title = trimmed(menus::text_of(layout.title));
        if (!title.empty()) return file_text_to_utf8(title, layout_file->encoding());
    }
    return file_text_to_utf8(file.filename().string(), pc::text_encoding::cp437);
}

// The displayed part of an item line (before its first "{") as the code page 437 characters the
// console shows; the hidden part as written.
std::string shown_as_pc_text(std::string_view x, pc::text_encoding encoding) {
    const std::size_t open = std::min(x.find('{'), x.size());
    return pc::to_cp437(x.substr(0, open), encoding) + std::string(x.substr(open));
}

class walker {
public:
    menu_tree run(const std::vector<std::string>& roots) {
        for (const std::string& r : roots) queue_.push_back(r);
        while (!queue_.empty()) {
            const fs::path name = queue_.front();
            queue_.pop_front();
            read_menu(name);
        }
        return std::move(tree_);
    }

private:
    void read_menu(const fs::path& name) {
        const std::optional<fs::path> file = existing_file(name);
        if (!file) {
            tree_.problems.push_back("No such menu file: " + name.string());
            return;
        }
        if (!read_.insert(identity(*file)).second) return;  // read already: a cycle or a shared sub-menu
        auto in = menus::dos_text_file::open(file->string());
        if (!in) {
            tree_.problems.push_back("Cannot read menu file: " + file->string());
            return;
        }
        ++tree_.menus_read;
        const std::string group = group_name(*file);
        const fs::path dir = file->parent_path();
        menus::text_line line;
        std::int32_t items = 0;
        while (items < menus::most_items && in->read_line(line)) {
            const std::string_view x = menus::text_of(line.text);
            if (menus::test_dataitem(x) != -1 || !menus::hidden_text_fits(x, line.cut)) continue;
            ++items;
            std::array<char, 80> displayed{}, hidden{};
            menus::breaktext(shown_as_pc_text(x, in->encoding()), displayed, hidden, 79);
            const std::string_view h = menus::text_of(hidden);
            if (station::names_station(h))
                add_station(trimmed(menus::text_of(displayed)), group, station::parse_address(h), station::hardware_address_in(h));
            else if (names_submenu(h)) queue_.push_back(dir / trimmed(argument_of(h)));
        }
    }

    void add_station(const std::string& displayed, const std::string& group, const station::address& a,
                     std::optional<station::hardware_address> hardware) {
        const std::string name = pc_text_to_utf8(displayed);
        auto [it, fresh] = index_.try_emplace(a, tree_.stations.size());
        if (fresh) {
            tree_.stations.push_back({name, group, a, {}, hardware});
            return;
        }
        menu_station& s = tree_.stations[it->second];
        if (name != s.name) s.aliases.push_back(name);
        if (!s.hardware) s.hardware = hardware;
    }

    menu_tree tree_;
    std::deque<fs::path> queue_;
    std::set<std::string> read_;
    std::map<station::address, std::size_t> index_;
};

}  // namespace

menu_tree walk_menus(const std::vector<std::string>& roots) { return walker().run(roots); }

}  // namespace watch
