// libFuzzer target for menu loading: the input becomes a layout file and a menu file, which the
// select box loads and shows; a fixed round of keys moves through the list and Escape leaves
// it. Every way through must leave the screen, the window stack and the menu state as they
// were, with the list released.
//
// Input: the layout file's bytes, a line "--menu--", then the menu file's bytes. Without that
// line the same bytes serve as both files.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "menus/select_box.hpp"
#include "pc/headless.hpp"
#include "pc/memory.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/window_stack.hpp"

namespace {

constexpr std::string_view separator = "--menu--\n";

void write_file(const char* name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs in a private directory of its own, made once per process.
bool enter_private_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-menu-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::filesystem::current_path(pattern);
    return true;
}

pc::screen_bytes screen() { return pc::screen_snapshot(); }

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = enter_private_directory();
    (void)ready;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find(separator);
    const std::string_view layout = split == std::string_view::npos ? input : input.substr(0, split);
    const std::string_view menu = split == std::string_view::npos ? input : input.substr(split + separator.size());
    write_file("fuzz.DEF", layout);
    write_file("fuzz.men", menu);

    pc::headless_host& host = pc::reset_headless();
    toolkit::reset_window_stack();
    toolkit::reset_menu_state();
    toolkit::reset_keyboard_state();
    for (int i = 0; i < 2000; ++i) pc::poke(pc::colour_text_segment, static_cast<std::uint16_t>(2 * i + 1), 0x6E);
    const auto before = screen();
    toolkit::savescreen();  // the console's screen entry below the top menu
    for (const std::uint8_t scan : {0x50, 0x50, 0x51, 0x4F, 0x49, 0x48, 0x47, 0x51, 0x50, 0x01})
        host.script(pc::key{scan, 0});

    const std::int16_t result = menus::displayselectbox("fuzz.men");
    require(result == 0);
    require(toolkit::open_windows() == 0);
    require(toolkit::llhead == nullptr);
    require(std::string_view(menus::lastdisplayedtext.data()) == "NULL");
    require(screen() == before);
    return 0;
}
