// The text encoding rule: which texts read as UTF-8, the setting that forces either, and how a
// UTF-8 text's characters become code page 437 bytes.
#include "pc/text_encoding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "pc/cp437.hpp"

namespace {

using pc::charset_choice;
using pc::text_encoding;

struct verdict_case {
    const char* what;
    std::string text;
    text_encoding encoding;
};

const verdict_case verdict_cases[] = {
    {"empty", "", text_encoding::cp437},
    {"plain ASCII (both agree)", "Tools{m tools.men}\n", text_encoding::cp437},
    {"UTF-8 accents", "Caf\xC3\xA9 cr\xC3\xA8me\n", text_encoding::utf8},
    {"code page 437 accents", "Caf\x82 cr\x8Ame\n", text_encoding::cp437},
    {"code page 437 box", "\xC9\xCD\xCD\xBB\n\xBA  \xBA\n\xC8\xCD\xCD\xBC\n", text_encoding::cp437},
    {"code page 437 shades and blocks", "\xB0\xB1\xB2\xDB\n", text_encoding::cp437},
    {"code page 437 pair that is also UTF-8 (the rare case)", "\xCD\xBB\n", text_encoding::utf8},
    {"a box mixed with UTF-8", "\xC9\xCD\xBB Caf\xC3\xA9\n", text_encoding::cp437},
    {"byte-order mark", "\xEF\xBB\xBFTools\n", text_encoding::utf8},
    {"three- and four-byte characters", "\xE2\x96\xBD \xF0\x9F\x98\x80\n", text_encoding::utf8},
    {"overlong two bytes", "A\xC0\x80 \xC3\xA9", text_encoding::cp437},
    {"overlong three bytes", "\xE0\x80\xAF \xC3\xA9", text_encoding::cp437},
    {"overlong four bytes", "\xF0\x80\x80\xAF \xC3\xA9", text_encoding::cp437},
    {"surrogate", "\xED\xA0\x80 \xC3\xA9", text_encoding::cp437},
    {"past U+10FFFF", "\xF4\x90\x80\x80 \xC3\xA9", text_encoding::cp437},
    {"F5 and above", "\xF5\x80\x80\x80", text_encoding::cp437},
    {"lone continuation byte", "\x80 \xC3\xA9", text_encoding::cp437},
    {"cut in the middle of a character", "Caf\xC3", text_encoding::cp437},
    {"lead followed by ASCII", "\xC3" "A \xC3\xA9", text_encoding::cp437},
    {"NUL is a character", std::string("\0\xC3\xA9", 3), text_encoding::utf8},
    {"carriage returns alone", "A\rB\r\xC3\xA9\r", text_encoding::utf8},
};

TEST(TextEncoding, TheRuleReadsWholeValidUtf8WithAMultiByteCharacterAsUtf8) {
    for (const auto& c : verdict_cases) {
        EXPECT_EQ(pc::encoding_of(c.text, charset_choice::automatic), c.encoding) << c.what;
        EXPECT_EQ(pc::encoding_of(c.text, charset_choice::utf8), text_encoding::utf8) << c.what;
        EXPECT_EQ(pc::encoding_of(c.text, charset_choice::cp437), text_encoding::cp437) << c.what;
    }
}

// Fed in pieces cut anywhere, the check reaches the verdict it reaches on the whole text.
TEST(TextEncoding, PiecesGiveTheVerdictOfTheWhole) {
    std::mt19937 random(437);
    for (const auto& c : verdict_cases) {
        for (int trial = 0; trial < 20; ++trial) {
            pc::utf8_check check;
            for (std::size_t at = 0; at < c.text.size();) {
                const std::size_t n = std::min<std::size_t>(c.text.size() - at, 1 + random() % 4);
                check.feed(std::string_view(c.text).substr(at, n));
                at += n;
            }
            EXPECT_EQ(pc::encoding_of(check, charset_choice::automatic), c.encoding) << c.what;
        }
    }
}

TEST(TextEncoding, TheSettingForcesEitherAndAnythingElseIsTheRule) {
    struct Case {
        const char* word;
        std::optional<charset_choice> choice;
    } cases[] = {
        {"auto", charset_choice::automatic}, {"AUTO", charset_choice::automatic}, {"utf-8", charset_choice::utf8},
        {"UTF8", charset_choice::utf8},      {"cp437", charset_choice::cp437},    {"CP437", charset_choice::cp437},
        {"437", charset_choice::cp437},      {"latin1", std::nullopt},            {"", std::nullopt},
        {"utf-8 ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::parse_charset(c.word), c.choice) << c.word;

    const char* old = std::getenv("KESTRO_CHARSET");
    const std::string saved = old ? old : "";
    for (const auto& [value, choice] : {std::pair{"cp437", charset_choice::cp437}, std::pair{"utf-8", charset_choice::utf8},
                                        std::pair{"nonsense", charset_choice::automatic}}) {
        ::setenv("KESTRO_CHARSET", value, 1);
        EXPECT_EQ(pc::charset_setting(), choice) << value;
    }
    ::unsetenv("KESTRO_CHARSET");
    EXPECT_EQ(pc::charset_setting(), charset_choice::automatic);
    EXPECT_EQ(pc::encoding_of("Caf\xC3\xA9"), text_encoding::utf8);
    ::setenv("KESTRO_CHARSET", "cp437", 1);
    EXPECT_EQ(pc::encoding_of("Caf\xC3\xA9"), text_encoding::cp437);
    if (old) ::setenv("KESTRO_CHARSET", saved.c_str(), 1); else ::unsetenv("KESTRO_CHARSET");
}

TEST(TextEncoding, Utf8CharactersBecomeTheirCodePage437ByteOrTheNearestGlyph) {
    struct Case {
        const char* what;
        std::string utf8, cp437;
    } cases[] = {
        {"accents", "Caf\xC3\xA9 cr\xC3\xA8me", "Caf\x82 cr\x8Ame"},
        {"box drawing", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "\xC9\xCD\xBB"},
        {"triangles", "\xE2\x96\xBD\xE2\x96\xB3\xE2\x96\xBE\xE2\x96\xB4\xE2\x96\xB7\xE2\x97\x81", "\x1F\x1E\x1F\x1E\x10\x11"},
        {"euro sign", "5 \xE2\x82\xAC", "5 E"},
        {"braille: empty, few, some, many, full dots", "\xE2\xA0\x80\xE2\xA0\x81\xE2\xA0\x87\xE2\xA1\xBF\xE2\xA3\xBF", " \xB0\xB1\xB2\xDB"},
        {"quotes and dashes", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93", "\"q\" -"},
        {"no glyph near it", "\xE4\xB8\xAD \xF0\x9F\x98\x80", "? ?"},
        {"control codes stay their bytes", "\x01\x07\x1F\x7F", "\x01\x07\x1F\x7F"},
        {"byte-order mark at the start is dropped", "\xEF\xBB\xBFTools", "Tools"},
        {"forced UTF-8: each byte that starts no character is one '?'", "A\x82" "B\xC3", "A?B?"},
        {"forced UTF-8: overlong form", "\xC0\xAF!", "?" "?!"},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::to_cp437(c.utf8, text_encoding::utf8), c.cp437) << c.what;
}

// Read as code page 437, every byte is itself: a stored DOS file shows exactly as before.
TEST(TextEncoding, CodePage437TextIsEveryByteAsItIs) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(pc::to_cp437(all, text_encoding::cp437), all);
    for (std::size_t at = 0; at < all.size(); ++at) {
        const pc::pc_character c = pc::next_character(all, at, text_encoding::cp437);
        EXPECT_EQ(c.byte, static_cast<std::uint8_t>(all[at]));
        EXPECT_EQ(c.length, 1u);
    }
}

// Every PC character written in UTF-8 comes back as its own byte.
TEST(TextEncoding, EveryPcCharacterWrittenInUtf8ComesBackAsItsByte) {
    for (int b = 0x80; b < 0x100; ++b) {
        std::string text;
        pc::append_utf8(text, pc::cp437_glyph(static_cast<std::uint8_t>(b)));
        EXPECT_EQ(pc::to_cp437(text, text_encoding::utf8), std::string(1, static_cast<char>(b))) << b;
    }
}

}  // namespace
