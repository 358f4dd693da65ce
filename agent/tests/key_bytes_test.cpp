// PC keys to terminal bytes: a table of the forms a terminal program tells apart.
#include <gtest/gtest.h>

#include "agent/key_bytes.hpp"

namespace {

using agent::terminal_bytes;
using agent::terminal_kind;

TEST(KeyBytes, Xterm) {
    struct row {
        const char* what;
        std::uint8_t scan, ascii;
        std::string bytes;
    };
    const std::vector<row> rows = {
        {"letter", 0x1E, 'a', "a"},
        {"capital", 0x1E, 'A', "A"},
        {"Enter", 0x1C, 0x0D, "\r"},
        {"Backspace", 0x0E, 0x08, "\x7f"},
        {"Ctrl+H", 0x23, 0x08, "\x08"},
        {"Tab", 0x0F, 0x09, "\t"},
        {"Shift+Tab", 0x0F, 0x00, "\x1b[Z"},
        {"Escape", 0x01, 0x1B, "\x1b"},
        {"Ctrl+C", 0x2E, 0x03, "\x03"},
        {"Ctrl+2", 0x03, 0x00, std::string(1, '\0')},
        {"Up", 0x48, 0x00, "\x1b[A"},
        {"Up, grey key", 0x48, 0xE0, "\x1b[A"},
        {"Left", 0x4B, 0x00, "\x1b[D"},
        {"Home", 0x47, 0x00, "\x1b[H"},
        {"End", 0x4F, 0x00, "\x1b[F"},
        {"PgUp", 0x49, 0x00, "\x1b[5~"},
        {"PgDn", 0x51, 0x00, "\x1b[6~"},
        {"Insert", 0x52, 0x00, "\x1b[2~"},
        {"Delete", 0x53, 0xE0, "\x1b[3~"},
        {"F1", 0x3B, 0x00, "\x1bOP"},
        {"F4", 0x3E, 0x00, "\x1bOS"},
        {"F5", 0x3F, 0x00, "\x1b[15~"},
        {"F10", 0x44, 0x00, "\x1b[21~"},
        {"F11", 0x85, 0x00, "\x1b[23~"},
        {"F12", 0x86, 0x00, "\x1b[24~"},
        {"Shift+F1", 0x54, 0x00, "\x1b[1;2P"},
        {"Shift+F5", 0x58, 0x00, "\x1b[15;2~"},
        {"Ctrl+F10", 0x67, 0x00, "\x1b[21;5~"},
        {"Alt+F4", 0x6B, 0x00, "\x1b[1;3S"},
        {"Ctrl+Right", 0x74, 0x00, "\x1b[1;5C"},
        {"Ctrl+Left", 0x73, 0xE0, "\x1b[1;5D"},
        {"Ctrl+Up", 0x8D, 0xE0, "\x1b[1;5A"},
        {"Ctrl+PgDn", 0x76, 0x00, "\x1b[6;5~"},
        {"Alt+Down", 0xA0, 0x00, "\x1b[1;3B"},
        {"Alt+x", 0x2D, 0x00, "\x1bx"},
        {"Alt+q", 0x10, 0x00, "\x1bq"},
        {"Alt+1", 0x78, 0x00, "\x1b" "1"},
        {"Alt+=", 0x83, 0x00, "\x1b="},
        {"Alt+Backspace", 0x0E, 0x00, "\x1b\x7f"},
        {"Alt+Enter", 0x1C, 0x00, "\x1b\r"},
        {"code page 437 e acute", 0x00, 0x82, "\xc3\xa9"},
        {"code page 437 alpha typed", 0x00, 0xE0, "\xce\xb1"},
        {"keypad 5: nothing", 0x4C, 0x00, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(terminal_bytes({r.scan, r.ascii}), r.bytes) << r.what;
}

// The modifiers a key request says were held, for what the PC keyboard has no code of its own.
TEST(KeyBytes, HeldModifiersGiveXtermsModifiedForms) {
    using station::key_alt, station::key_ctrl, station::key_shift;
    struct row {
        const char* what;
        std::uint8_t scan, ascii, held;
        std::string bytes;
    };
    const std::vector<row> rows = {
        {"Shift+Up", 0x48, 0xE0, key_shift, "\x1b[1;2A"},
        {"Shift+End", 0x4F, 0x00, key_shift, "\x1b[1;2F"},
        {"Shift+PgDn", 0x51, 0x00, key_shift, "\x1b[6;2~"},
        {"Shift+Delete", 0x53, 0xE0, key_shift, "\x1b[3;2~"},
        {"Ctrl+Shift+Left: Ctrl's code, Shift held", 0x73, 0xE0, key_ctrl | key_shift, "\x1b[1;6D"},
        {"Ctrl+Left said twice: still Ctrl", 0x73, 0xE0, key_ctrl, "\x1b[1;5D"},
        {"Alt+Shift+Up", 0x98, 0x00, key_alt | key_shift, "\x1b[1;4A"},
        {"Ctrl+Alt+Delete", 0x93, 0xE0, key_ctrl | key_alt, "\x1b[3;7~"},
        {"Ctrl+Alt+Shift+F5", 0x62, 0x00, key_ctrl | key_alt | key_shift, "\x1b[15;8~"},
        {"Shift+F1 from its own code", 0x54, 0x00, key_shift, "\x1b[1;2P"},
        {"a character: as typed", 0x1E, 'A', key_shift, "A"},
        {"Shift+Tab: its own form", 0x0F, 0x00, key_shift, "\x1b[Z"},
        {"bits past the three ignored", 0x48, 0x00, 0xF8, "\x1b[A"},
    };
    for (const auto& r : rows) EXPECT_EQ(terminal_bytes({r.scan, r.ascii, r.held}), r.bytes) << r.what;
    EXPECT_EQ(terminal_bytes({0x48, 0xE0, key_shift}, terminal_kind::linux_console), "\x1b[A")
        << "the Linux console has no modified forms";
}

TEST(KeyBytes, LinuxConsoleForms) {
    struct row {
        const char* what;
        std::uint8_t scan;
        std::string bytes;
    };
    const std::vector<row> rows = {
        {"F1", 0x3B, "\x1b[[A"},     {"F5", 0x3F, "\x1b[[E"},  {"F6", 0x40, "\x1b[17~"},
        {"Home", 0x47, "\x1b[1~"},   {"End", 0x4F, "\x1b[4~"}, {"Up", 0x48, "\x1b[A"},
        {"Ctrl+Up: as Up", 0x8D, "\x1b[A"}, {"Shift+Tab: Tab", 0x0F, "\t"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(terminal_bytes({r.scan, 0}, terminal_kind::linux_console), r.bytes) << r.what;
}

}  // namespace
