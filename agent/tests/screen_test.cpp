// The screens the sources draw into emulated display memory: the demo in each kind of mode,
// screen files (text, raw dumps, PBM pictures) and virtual-console images.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/demo.hpp"
#include "agent/screen_file.hpp"
#include "agent/vcsa.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

// Row `row` of the text page at `segment`, `columns` wide, as its characters.
std::string row_text(int row, int columns = 80, std::uint16_t segment = pc::colour_text_segment) {
    std::string s;
    for (int c = 0; c < columns; ++c) s += static_cast<char>(pc::peek(segment, static_cast<std::uint16_t>((row * columns + c) * 2)));
    return s;
}
std::uint8_t attribute_at(int column, int row, int columns = 80, std::uint16_t segment = pc::colour_text_segment) {
    return pc::peek(segment, static_cast<std::uint16_t>((row * columns + column) * 2 + 1));
}
std::vector<std::uint8_t> graphics_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    pc::read_block(pc::linear(pc::graphics_segment, 0), out);
    return out;
}
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class Screen : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_memory();
        pc::reset_video();
    }
    void TearDown() override { reset_demo(); }
};

constexpr demo_moment moment{5, 12, 34, 56};

TEST_F(Screen, DemoInColourText) {
    pc::set_mode(3);
    draw_demo(moment, "[00000000] [7F00000187E9]");
    EXPECT_NE(row_text(0).find("Kestro demo workstation"), std::string::npos);
    EXPECT_EQ(row_text(0).substr(71, 8), "12:34:56");
    EXPECT_EQ(attribute_at(0, 0), 0x1F);
    EXPECT_NE(row_text(2).find("[00000000] [7F00000187E9]"), std::string::npos);
    EXPECT_NE(row_text(4).find("000005"), std::string::npos);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(attribute_at(12 + 2 * c, 6), c);  // the sixteen colours
    EXPECT_EQ(pc::cursor_column(), 5);
    EXPECT_EQ(pc::cursor_row(), 21);

    // A second later the counter, the ball and the cursor have moved.
    const std::string ball_row = row_text(11);
    draw_demo({6, 12, 34, 57}, "[00000000] [7F00000187E9]");
    EXPECT_NE(row_text(4).find("000006"), std::string::npos);
    EXPECT_NE(row_text(11), ball_row);
    EXPECT_EQ(pc::cursor_column(), 6);
}

TEST_F(Screen, DemoInFortyColumnsAndInMonochrome) {
    pc::set_mode(1);
    draw_demo(moment, "station");
    EXPECT_EQ(row_text(0, 40).substr(31, 8), "12:34:56");
    EXPECT_NE(row_text(4, 40).find("000005"), std::string::npos);

    pc::set_mode(7);
    draw_demo(moment, "station");
    EXPECT_EQ(row_text(0, 80, pc::mono_text_segment).substr(71, 8), "12:34:56");
    EXPECT_EQ(attribute_at(0, 0, 80, pc::mono_text_segment), 0x70);
    EXPECT_NE(row_text(6, 80, pc::mono_text_segment).find("Underline"), std::string::npos);
}

TEST_F(Screen, DemoPictureInGraphicsModes) {
    for (const auto& [mode, lines] : {std::pair{0x12, 480}, {0x11, 480}, {0x10, 350}}) {
        SCOPED_TRACE(mode);
        pc::set_mode(static_cast<std::uint8_t>(mode));
        draw_demo(moment, "station");
        const std::vector<std::uint8_t> g = graphics_bytes(80 * 480);
        for (int i = 0; i < 80; ++i) ASSERT_EQ(g[static_cast<std::size_t>(i)], 0xFF);  // the top border
        EXPECT_EQ(g[static_cast<std::size_t>((lines - 1) * 80 + 40)], 0xFF);          // the bottom border
        if (lines == 350) {
            EXPECT_EQ(g[350 * 80 + 40], 0x00);  // nothing below it
        }
    }
}

TEST_F(Screen, DemoInAModeItCannotShowDrawsNothing) {
    pc::set_mode(0x13);
    draw_demo(moment, "station");
    EXPECT_EQ(pc::current_mode(), 0x13);
    EXPECT_EQ(row_text(0), std::string(80, ' '));
    const std::vector<std::uint8_t> g = graphics_bytes(38400);
    EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(Screen, TextFileIntoEightyByTwentyFive) {
    std::string text = "Hello\tWorld\r\nsecond \xC3\xA9 line \xE2\x94\x80\n\xE2\x96\x91raw\n";
    text += std::string(100, 'x') + "\n";
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
    std::string error;
    ASSERT_TRUE(show_screen_bytes(bytes_of(text), std::nullopt, error)) << error;
    EXPECT_EQ(pc::current_mode(), 3);
    EXPECT_EQ(row_text(0).substr(0, 14), "Hello   World ");
    EXPECT_EQ(row_text(1).substr(0, 15), "second \x82 line \xC4");
    EXPECT_EQ(row_text(2).substr(0, 4), "\xB0raw");  // the light shade
    EXPECT_EQ(row_text(3), std::string(80, 'x'));  // cut at the row's end
    EXPECT_EQ(row_text(4).substr(0, 7), "line 0 ");
    EXPECT_EQ(row_text(24).substr(0, 8), "line 20 ");
    EXPECT_EQ(attribute_at(0, 0), 0x07);
}

// A file that is not all valid UTF-8 is code page 437 throughout: DOS box drawing whose bytes
// happen to form a UTF-8 character (CD BB) stays box drawing, and a file mixing both is read as
// code page 437 in every line. KESTRO_CHARSET forces either.
TEST_F(Screen, TextFileEncodingFollowsTheOneRule) {
    struct text_case {
        const char* what;
        const char* charset;  // KESTRO_CHARSET, or none
        std::string text;
        std::string row0, row1;
    };
    const text_case cases[] = {
        {"DOS box", nullptr, "\xC9\xCD\xBB\n\xC8\xCD\xBC\n", "\xC9\xCD\xBB", "\xC8\xCD\xBC"},
        {"mixed: code page 437 everywhere", nullptr, "caf\xC3\xA9\n\xB0raw\n", "caf\xC3\xA9", "\xB0raw"},
        {"UTF-8 with a byte-order mark", nullptr, "\xEF\xBB\xBF" "caf\xC3\xA9\n\xE2\x96\xBD\n", "caf\x82", "\x1F"},
        {"forced code page 437", "cp437", "caf\xC3\xA9\n", "caf\xC3\xA9", ""},
        {"forced UTF-8", "utf-8", "caf\xC3\xA9\n\xB0raw\n", "caf\x82", "?raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.charset) ::setenv("KESTRO_CHARSET", c.charset, 1); else ::unsetenv("KESTRO_CHARSET");
        std::string error;
        ASSERT_TRUE(show_screen_bytes(bytes_of(c.text), std::nullopt, error)) << error;
        EXPECT_EQ(row_text(0).substr(0, c.row0.size() + 1), c.row0 + " ");
        EXPECT_EQ(row_text(1).substr(0, c.row1.size() + 1), c.row1 + " ");
    }
    ::unsetenv("KESTRO_CHARSET");
}

TEST_F(Screen, TextFileEndsAtCtrlZ) {
    std::string error;
    ASSERT_TRUE(show_screen_bytes(bytes_of("shown\n\x1Anot shown\n"), std::nullopt, error));
    EXPECT_EQ(row_text(1), std::string(80, ' '));
}

TEST_F(Screen, RawDumpsOfEachPage) {
    struct dump_case {
        std::uint8_t mode;
        std::size_t size;
        std::uint16_t segment;
    };
    for (const dump_case c : {dump_case{0x03, 4000, 0xB800}, {0x02, 4000, 0xB800}, {0x01, 2000, 0xB800},
                              {0x00, 2000, 0xB800}, {0x07, 4000, 0xB000}, {0x10, 28000, 0xA000},
                              {0x11, 38400, 0xA000}, {0x12, 38400, 0xA000}}) {
        SCOPED_TRACE(int(c.mode));
        std::vector<std::uint8_t> dump(c.size);
        for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<std::uint8_t>(i * 13 + 1);
        std::string error;
        ASSERT_TRUE(show_screen_bytes(dump, c.mode, error)) << error;
        EXPECT_EQ(pc::current_mode(), c.mode);
        std::vector<std::uint8_t> shown(c.size);
        pc::read_block(pc::linear(c.segment, 0), shown);
        EXPECT_EQ(shown, dump);
    }
}

TEST_F(Screen, RawDumpsThatDoNotFitTheirModeAreRefused) {
    std::string error;
    EXPECT_FALSE(show_screen_bytes(std::vector<std::uint8_t>(3999), 0x03, error));
    EXPECT_NE(error.find("4000"), std::string::npos) << error;
    EXPECT_FALSE(show_screen_bytes(std::vector<std::uint8_t>(4000), 0x12, error));
    EXPECT_FALSE(show_screen_bytes(std::vector<std::uint8_t>(64000), 0x13, error));
    EXPECT_NE(error.find("13h"), std::string::npos) << error;
}

std::string p4_header(int width, int height) {
    return "P4\n# made by a test\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
}

TEST_F(Screen, PbmPicturesBecomeGraphicsPages) {
    struct picture_case {
        int height;
        std::optional<std::uint8_t> asked;
        std::uint8_t mode;
    };
    for (const picture_case c : {picture_case{480, std::nullopt, 0x12}, {480, 0x11, 0x11}, {350, std::nullopt, 0x10}}) {
        SCOPED_TRACE(c.height);
        std::string file = p4_header(640, c.height);
        std::vector<std::uint8_t> raster(static_cast<std::size_t>(80 * c.height));
        for (std::size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<std::uint8_t>(i % 251);
        file.append(raster.begin(), raster.end());
        std::string error;
        ASSERT_TRUE(show_screen_bytes(bytes_of(file), c.asked, error)) << error;
        EXPECT_EQ(pc::current_mode(), c.mode);
        const std::vector<std::uint8_t> shown = graphics_bytes(raster.size());
        for (std::size_t i = 0; i < raster.size(); ++i)
            ASSERT_EQ(shown[i], static_cast<std::uint8_t>(~raster[i])) << i;  // PBM black is an unlit pixel
    }
}

TEST_F(Screen, PlainPbmIsReadToo) {
    std::string file = "P1\n640 350\n";
    for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640; ++x) file += (x < 8 && y == 0) ? "0 " : "1";
        file += "\n";
    }
    std::string error;
    ASSERT_TRUE(show_screen_bytes(bytes_of(file), std::nullopt, error)) << error;
    EXPECT_EQ(pc::current_mode(), 0x10);
    const std::vector<std::uint8_t> shown = graphics_bytes(80 * 2);
    EXPECT_EQ(shown[0], 0xFF);  // eight white pixels
    EXPECT_EQ(shown[1], 0x00);
    EXPECT_EQ(shown[80], 0x00);
}

TEST_F(Screen, UnusablePicturesAreRefused) {
    struct bad_picture {
        const char* what;
        std::string file;
        std::optional<std::uint8_t> mode;
    };
    const std::vector<bad_picture> cases = {
        {"wrong size", p4_header(320, 200) + std::string(40 * 200, '\0'), std::nullopt},
        {"pixels end early", p4_header(640, 480) + std::string(1000, '\0'), std::nullopt},
        {"no size", "P4\n", std::nullopt},
        {"350 lines in mode 12h", p4_header(640, 350) + std::string(28000, '\0'), 0x12},
        {"plain with a stray character", "P1\n640 350\n01x", std::nullopt},
    };
    for (const bad_picture& c : cases) {
        std::string error;
        EXPECT_FALSE(show_screen_bytes(bytes_of(c.file), c.mode, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST_F(Screen, ScreenFileThatCannotBeReadNamesItself) {
    std::string error;
    EXPECT_FALSE(load_screen_file("/nonexistent/screen.txt", std::nullopt, error));
    EXPECT_NE(error.find("/nonexistent/screen.txt"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST_F(Screen, PicturesAsLargeAsTheirFormAllowsLoadAndLargerOnesAreRefused) {
    // A plain PBM of 640x480 as usual writers lay it out (a space between digits, 70-character
    // lines, CR LF) is well over 256 KiB; so is the most spread-out layout, three bytes a pixel.
    auto plain = [](const std::string& between, const std::string& line_end, const std::string& comments) {
        std::string file = "P1\n" + comments + "640 480\n";
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) file += (x % 2 ? "1" : "0") + between;
            file += line_end;
        }
        return file;
    };
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("kestro_agent_pbm_" + std::to_string(::getpid()));
    struct picture {
        const char* what;
        std::string file;
        bool loads;
    };
    const std::vector<picture> cases = {
        {"P1, a space between digits", plain(" ", "\n", ""), true},
        {"P1, CR LF after each digit", plain("\r\n", "", ""), true},
        {"P1 with a comment of 60 KiB", plain(" ", "\r\n", "# " + std::string(60 * 1024, 'c') + "\n"), true},
        {"P1 with a comment of 1 MiB", plain(" ", "\n", "# " + std::string(1024 * 1024, 'c') + "\n"), false},
        {"P4 with a comment of 2 MiB", "P4\n# " + std::string(2 * 1024 * 1024, 'c') + "\n640 480\n" + std::string(38400, '\0'), false},
    };
    for (const picture& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
        std::string error;
        EXPECT_EQ(load_screen_file(path.string(), std::nullopt, error), c.loads) << error;
        if (c.loads) {
            EXPECT_EQ(pc::current_mode(), 0x12);
        } else {
            EXPECT_NE(error.find("too large for a screen"), std::string::npos) << error;
        }
    }
    std::filesystem::remove(path);
}

std::vector<std::uint8_t> vcsa_image(int lines, int columns, int x, int y, char fill, std::uint8_t attribute) {
    std::vector<std::uint8_t> v = {static_cast<std::uint8_t>(lines), static_cast<std::uint8_t>(columns),
                                   static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
    for (int i = 0; i < lines * columns; ++i) {
        v.push_back(static_cast<std::uint8_t>(i % columns == 0 ? '>' : fill));
        v.push_back(attribute);
    }
    return v;
}

TEST_F(Screen, VirtualConsoleImagesFillTheMode3Page) {
    // A larger console: its top-left 80x25 cells.
    show_vcsa(vcsa_image(37, 100, 5, 7, 'a', 0x1E));
    EXPECT_EQ(pc::current_mode(), 3);
    EXPECT_EQ(row_text(0), ">" + std::string(79, 'a'));
    EXPECT_EQ(row_text(24), ">" + std::string(79, 'a'));
    EXPECT_EQ(attribute_at(79, 24), 0x1E);
    EXPECT_EQ(pc::cursor_column(), 5);
    EXPECT_EQ(pc::cursor_row(), 7);

    // A smaller one: blank beyond it.
    show_vcsa(vcsa_image(10, 40, 1, 2, 'b', 0x4F));
    EXPECT_EQ(row_text(0), ">" + std::string(39, 'b') + std::string(40, ' '));
    EXPECT_EQ(row_text(10), std::string(80, ' '));
    EXPECT_EQ(attribute_at(50, 0), 0x07);
}

TEST_F(Screen, VirtualConsoleIsReadAgainOnRefresh) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "kestro_agent_vcsa_test";
    auto write = [&](const std::vector<std::uint8_t>& v) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(v.data()),
                                                                      static_cast<std::streamsize>(v.size()));
    };
    write(vcsa_image(25, 80, 0, 0, 'a', 0x07));
    std::string error;
    // An image file stands in for the device (the agent itself takes only a vcsa device).
    auto console = vcsa_console::open_image(path.string(), error);
    ASSERT_TRUE(console) << error;
    EXPECT_EQ(row_text(3).substr(1, 3), "aaa");
    write(vcsa_image(25, 80, 9, 9, 'z', 0x07));
    console->refresh();
    EXPECT_EQ(row_text(3).substr(1, 3), "zzz");
    EXPECT_EQ(pc::cursor_column(), 9);

    // What the end-to-end test over the network checked before the agent refused image files:
    // mode 3, the first cell and its attribute, the cursor, and all of it again after a change
    // in place (as a device changes), to another console size.
    write(vcsa_image(25, 80, 12, 7, 'a', 0x1E));
    console->refresh();
    EXPECT_EQ(pc::current_mode(), 3);
    EXPECT_EQ(pc::peek(pc::colour_text_segment, 2), 'a');
    EXPECT_EQ(pc::peek(pc::colour_text_segment, 1), 0x1E);
    EXPECT_EQ(pc::cursor_column(), 12);
    EXPECT_EQ(pc::cursor_row(), 7);
    write(vcsa_image(30, 100, 3, 4, 'b', 0x1E));
    console->refresh();
    EXPECT_EQ(pc::peek(pc::colour_text_segment, 2), 'b');
    EXPECT_EQ(pc::cursor_column(), 3);
    EXPECT_EQ(pc::cursor_row(), 4);
    std::filesystem::remove(path);

    EXPECT_FALSE(vcsa_console::open_image("/nonexistent/vcsa", error));
    EXPECT_NE(error.find("/nonexistent/vcsa"), std::string::npos);

    EXPECT_FALSE(vcsa_console::open("/nonexistent/vcsa", error));
    EXPECT_NE(error.find("/nonexistent/vcsa"), std::string::npos);
}

}  // namespace
}  // namespace agent
