// What the menus tests share: a fresh headless PC in a private current directory, menu and layout
// files written into it, keys to script, and views of the screen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "menus/item_list.hpp"
#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/window_stack.hpp"

namespace menus_test {

namespace keys {
inline constexpr pc::key escape{0x01, 0x1B}, enter{0x1C, 0x0D}, up{0x48, 0}, down{0x50, 0}, home{0x47, 0},
    end{0x4F, 0}, page_up{0x49, 0}, page_down{0x51, 0}, f1{0x3B, 0};
}

using Screen = pc::screen_bytes;

inline Screen snapshot() { return pc::screen_snapshot(); }

// Characters of columns `from` to `to` of screen row `row`.
inline std::string cells(int row, int from, int to) { return pc::screen_row(row).substr(from - 1, to - from + 1); }

// The displayed texts of the list from llhead on, checking the back links as it goes.
inline std::vector<std::string> list_texts() {
    std::vector<std::string> texts;
    const menus::linkeddataitem* previous = nullptr;
    for (const menus::linkeddataitem* p = menus::llhead; p; p = p->next) {
        EXPECT_EQ(p->previous, previous);
        texts.emplace_back(p->displayedtext.data());
        previous = p;
    }
    EXPECT_EQ(menus::lltail, previous);
    return texts;
}

inline std::vector<std::string> list_hidden_texts() {
    std::vector<std::string> texts;
    for (const menus::linkeddataitem* p = menus::llhead; p; p = p->next) texts.emplace_back(p->hiddentext.data());
    return texts;
}

// Layout file text: six lines "name=value".
inline std::string layout_text(int order, int x1, int y1, int textwidth, int items, std::string_view title) {
    return "order=" + std::to_string(order) + "\nx1=" + std::to_string(x1) + "\ny1=" + std::to_string(y1) +
           "\ntextwidth=" + std::to_string(textwidth) + "\nitems=" + std::to_string(items) + "\ntitle=" +
           std::string(title) + "\n";
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_directory_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "kestro-menus-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
        host_ = &pc::reset_headless();
        toolkit::reset_window_stack();
        toolkit::reset_menu_state();
        toolkit::reset_keyboard_state();
        menus::set_record_budget(std::nullopt);
    }
    void TearDown() override {
        menus::freelist();
        toolkit::reset_window_stack();
        toolkit::reset_menu_state();
        std::filesystem::current_path(old_directory_);
        std::error_code ignored;
        std::filesystem::permissions(directory_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(directory_, ignored);
    }

    // A fresh PC and empty stack and list, in the same directory.
    void fresh_pc() {
        menus::freelist();
        toolkit::reset_window_stack();
        toolkit::reset_menu_state();
        toolkit::reset_keyboard_state();
        host_ = &pc::reset_headless();
    }

    static void write_file(const std::string& name, std::string_view bytes) {
        std::ofstream out(name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A menu file and its layout file (name with its last three characters replaced by DEF).
    static void write_menu(const std::string& name, std::string_view menu, std::string_view layout) {
        write_file(name, menu);
        write_file(name.substr(0, name.size() - 3) + "DEF", layout);
    }
    void script(std::initializer_list<pc::key> ks) {
        for (const auto& k : ks) host_->script(k);
    }

    pc::headless_host* host_ = nullptr;
    std::filesystem::path directory_;

private:
    std::filesystem::path old_directory_;
};

}  // namespace menus_test
