// The key table: decoded terminal keys to BIOS (scan, ASCII) pairs, and the decoder itself fed
// with the byte sequences of the terminals Kestro is used on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "term/key_decoder.hpp"
#include "term/keys.hpp"

namespace term {
namespace {

struct key_case {
    bool text;
    const char* name;
    int modifiers;
    std::uint8_t scan, ascii;
};

const key_case table[] = {
    {false, "Escape", 0, 0x01, 0x1B},   {false, "Enter", 0, 0x1C, 0x0D},     {false, "Backspace", 0, 0x0E, 0x08},
    {false, "Tab", 0, 0x0F, 0x09},      {false, "S-Tab", mod_shift, 0x0F, 0x00},
    {false, "Up", 0, 0x48, 0},          {false, "Down", 0, 0x50, 0},         {false, "Left", 0, 0x4B, 0},
    {false, "Right", 0, 0x4D, 0},       {false, "Home", 0, 0x47, 0},         {false, "Find", 0, 0x47, 0},
    {false, "End", 0, 0x4F, 0},         {false, "Select", 0, 0x4F, 0},       {false, "PageUp", 0, 0x49, 0},
    {false, "PageDown", 0, 0x51, 0},    {false, "Insert", 0, 0x52, 0},       {false, "Delete", 0, 0x53, 0},
    {false, "C-Up", mod_ctrl, 0x8D, 0}, {false, "C-Home", mod_ctrl, 0x77, 0}, {false, "M-Left", mod_alt, 0x9B, 0},
    {false, "F1", 0, 0x3B, 0},          {false, "F10", 0, 0x44, 0},          {false, "F11", 0, 0x85, 0},
    {false, "F12", 0, 0x86, 0},         {false, "S-F1", mod_shift, 0x54, 0}, {false, "C-F1", mod_ctrl, 0x5E, 0},
    {false, "C-F10", mod_ctrl, 0x67, 0}, {false, "M-F10", mod_alt, 0x71, 0}, {false, "S-F12", mod_shift, 0x88, 0},
    {false, "F13", 0, 0x56, 0},         {false, "F20", 0, 0x5D, 0},
    {true, "c", 0, 0x2E, 'c'},          {true, "C", 0, 0x2E, 'C'},           {true, "q", 0, 0x10, 'q'},
    {true, "m", 0, 0x32, 'm'},          {true, "1", 0, 0x02, '1'},           {true, "0", 0, 0x0B, '0'},
    {true, "!", 0, 0x02, '!'},          {true, "-", 0, 0x0C, '-'},           {true, "/", 0, 0x35, '/'},
    {true, "?", 0, 0x35, '?'},          {true, " ", 0, 0x39, ' '},           {true, "`", 0, 0x29, '`'},
    {true, "\\", 0, 0x2B, '\\'},        {true, "\"", 0, 0x28, '"'},
    {false, "C-a", mod_ctrl, 0x1E, 0x01}, {false, "C-c", mod_ctrl, 0x2E, 0x03}, {false, "C-z", mod_ctrl, 0x2C, 0x1A},
    {false, "C-h", mod_ctrl, 0x23, 0x08}, {false, "C-[", mod_ctrl, 0x1A, 0x1B}, {false, "C-]", mod_ctrl, 0x1B, 0x1D},
    {false, "C- ", mod_ctrl, 0x03, 0x00},
    {false, "M-a", mod_alt, 0x1E, 0},   {false, "M-A", mod_alt, 0x1E, 0},    {false, "M-x", mod_alt, 0x2D, 0},
    {false, "M-C-a", mod_alt | mod_ctrl, 0x1E, 0}, {false, "M-1", mod_alt, 0x78, 0}, {false, "M-0", mod_alt, 0x81, 0},
    {false, "M-=", mod_alt, 0x83, 0},   {false, "M-Enter", mod_alt, 0x1C, 0},
    {false, "KP7", 0, 0x47, 0},         {false, "KP8", 0, 0x48, 0},          {false, "KP9", 0, 0x49, 0},
    {false, "KP4", 0, 0x4B, 0},         {false, "KP5", 0, 0x4C, 0},          {false, "KP6", 0, 0x4D, 0},
    {false, "KP1", 0, 0x4F, 0},         {false, "KP2", 0, 0x50, 0},          {false, "KP3", 0, 0x51, 0},
    {false, "KP0", 0, 0x52, 0},         {false, "KPPeriod", 0, 0x53, 0},     {false, "KPEnter", 0, 0x1C, 0x0D},
    {false, "KPPlus", 0, 0x4E, '+'},    {false, "KPMinus", 0, 0x4A, '-'},    {false, "KPMult", 0, 0x37, '*'},
    {false, "KPDiv", 0, 0x35, '/'},
    {true, "\xC3\xA1", 0, 0x1E, 0},     // U+00E1: 8-bit Meta with 'a'
    {true, "\xE2\x96\x91", 0, 0x00, 0xB0},  // a typed ░ is the PC character itself
};

TEST(KeyTable, BiosCodes) {
    for (const auto& c : table) {
        const auto k = bios_key({c.text, c.name, c.modifiers});
        ASSERT_TRUE(k.has_value()) << c.name;
        EXPECT_EQ(k->scan, c.scan) << c.name;
        EXPECT_EQ(k->ascii, c.ascii) << c.name;
    }
}

TEST(KeyTable, UnknownKeysAndPlainLatinTextWithoutMeta) {
    EXPECT_FALSE(bios_key({false, "Mouse", 0}).has_value());
    EXPECT_FALSE(bios_key({true, "\xE2\x82\xAC", 0}).has_value());  // € has no PC character
    const auto e = bios_key({true, "\xC3\xA9", 0}, false);           // é without Meta
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, (pc::key{0x00, 0x82}));
}

TEST(KeyTable, BaseNameStripsModifiers) {
    EXPECT_EQ(base_name("M-C-a"), "a");
    EXPECT_EQ(base_name("C--"), "-");
    EXPECT_EQ(base_name("S-F1"), "F1");
    EXPECT_EQ(base_name("Up"), "Up");
}

// The bytes terminals send, through the front end's own key decoder, to BIOS codes. Each
// terminal type's own key strings are used, except function keys above F12, so that modified
// keys decode from the sequence.
std::vector<pc::key> decode(const char* termtype, const std::string& bytes) {
    std::vector<pc::key> keys;
    auto decoder = key_decoder::for_terminal(termtype, [&keys](const key_event& e) {
        if (auto b = bios_key(e)) keys.push_back(*b);
    });
    EXPECT_NE(decoder, nullptr) << termtype;
    if (!decoder) return {};
    decoder->push(bytes);
    return keys;
}

std::vector<pc::key> decode_bytewise(const char* termtype, const std::string& bytes) {
    std::vector<pc::key> keys;
    auto decoder = key_decoder::for_terminal(termtype, [&keys](const key_event& e) {
        if (auto b = bios_key(e)) keys.push_back(*b);
    });
    if (!decoder) return {};
    for (const char byte : bytes) decoder->push(std::string_view(&byte, 1));
    return keys;
}

TEST(KeyDecoder, TerminfoStringsItIsGiven) {
    struct {
        const char* name;
        const char* value;
        const char* expected;  // null: dropped
    } const cases[] = {
        {"key_f12", "\x1b[24~", "\x1b[24~"},       {"key_f13", "\x1b[1;2P", nullptr},
        {"key_f34", "\x1b[21;5~", nullptr},         {"key_f63", "\x1b[24;5~", nullptr},
        {"key_f1", "\x1bOP", "\x1bOP"},           {"cursor_address", nullptr, "\x1b[%i%p1%d;%p2%dH"},
        {"cursor_invisible", nullptr, "\x1b[?25l"}, {"cursor_address", "own", "own"},
        {"key_home", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const char* got = key_decoder::terminfo_string(c.name, c.value);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr) << c.name;
        } else {
            ASSERT_NE(got, nullptr) << c.name;
            EXPECT_STREQ(got, c.expected) << c.name;
        }
    }
}

// A lone Escape is held for the rest of a sequence, then given out as the Escape key.
TEST(KeyDecoder, LoneEscapeAfterItsTimeout) {
    std::vector<pc::key> keys;
    auto decoder = key_decoder::for_terminal("xterm-256color", [&keys](const key_event& e) {
        if (auto b = bios_key(e)) keys.push_back(*b);
    });
    ASSERT_NE(decoder, nullptr);
    decoder->push("\x1b");
    EXPECT_TRUE(keys.empty());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (keys.empty() && std::chrono::steady_clock::now() < deadline) {
        const int ms = decoder->pending_timeout_ms();
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    EXPECT_EQ(keys, (std::vector<pc::key>{{0x01, 0x1B}}));
    EXPECT_EQ(decoder->pending_timeout_ms(), -1);
}

TEST(KeyDecoder, SequencesOfEachTerminal) {
    struct {
        const char* bytes;
        pc::key expected;
    } const sequences[] = {
        {"\x1b[1~", {0x47, 0}},   {"\x1b[H", {0x47, 0}},    {"\x1bOH", {0x47, 0}},   {"\x1b[4~", {0x4F, 0}},
        {"\x1b[F", {0x4F, 0}},    {"\x1b[5~", {0x49, 0}},   {"\x1b[6~", {0x51, 0}},  {"\x1b[2~", {0x52, 0}},
        {"\x1b[3~", {0x53, 0}},   {"\x1b[A", {0x48, 0}},    {"\x1bOB", {0x50, 0}},   {"\x1bOP", {0x3B, 0}},
        {"\x1b[11~", {0x3B, 0}},  {"\x1b[21~", {0x44, 0}},  {"\x1b[21;5~", {0x67, 0}}, {"\x1b[1;5P", {0x5E, 0}},
        {"\x1b[1;2P", {0x54, 0}}, {"\x1b[24~", {0x86, 0}},  {"\x1bOw", {0x47, 0}},   {"\x1bOx", {0x48, 0}},
        {"\x1bOp", {0x52, 0}},    {"\x1bOM", {0x1C, 0x0D}}, {"\x1b" "a", {0x1E, 0}}, {"\x03", {0x2E, 0x03}},
        {"\r", {0x1C, 0x0D}},     {"\t", {0x0F, 0x09}},     {"\x7f", {0x0E, 0x08}},  {"C", {0x2E, 'C'}},
        {"\x1b[Z", {0x0F, 0}},
    };
    for (const char* termtype : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
        for (const auto& s : sequences) {
            const auto keys = decode(termtype, s.bytes);
            ASSERT_EQ(keys.size(), 1u) << termtype << " " << s.bytes + 1;
            EXPECT_EQ(keys[0], s.expected) << termtype << " " << s.bytes + 1;
            // The host feeds its decoder a byte at a time (to know each key's bytes): the
            // same keys come out.
            EXPECT_EQ(decode_bytewise(termtype, s.bytes), keys) << termtype << " " << s.bytes + 1;
        }
    }
    // The Linux console's own F1-F5.
    EXPECT_EQ(decode("linux", "\x1b[[A"), (std::vector<pc::key>{{0x3B, 0}}));
    EXPECT_EQ(decode("linux", "\x1b[[E"), (std::vector<pc::key>{{0x3F, 0}}));
}

}  // namespace
}  // namespace term
