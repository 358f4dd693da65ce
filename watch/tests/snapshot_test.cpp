// Pictures and recordings of a screen, checked with real decoders: the PNG read back by libpng
// (and by pngcheck where it is installed), the text file, the asciicast's lines as JSON-shaped
// events, and a recording whose file fills up part way.
#include "watch/pictures/cast_recorder.hpp"
#include "watch/pictures/raster.hpp"
#include "watch/pictures/snapshot.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace watch;

screen_copy text_screen(const std::string& first_line, std::uint8_t attribute = 0x1F, std::uint8_t mode = 3) {
    screen_copy c;
    c.valid = true;
    c.mode = mode;
    const std::size_t cells = mode <= 1 ? 1000 : 2000;
    c.bytes.assign(2 * cells, 0);
    for (std::size_t i = 0; i < cells; ++i) c.bytes[2 * i] = ' ', c.bytes[2 * i + 1] = 0x07;
    for (std::size_t i = 0; i < first_line.size(); ++i) c.bytes[2 * i] = static_cast<std::uint8_t>(first_line[i]), c.bytes[2 * i + 1] = attribute;
    c.generation = 1;
    return c;
}

class Snapshot : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-snap-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string error;
        font = psf_font::load(default_font_file(), error);
        ASSERT_TRUE(font) << error;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    std::optional<psf_font> font;
};

TEST_F(Snapshot, FontHasTheCodePage437Glyphs) {
    // The full block is all lit, the blank none; a letter some.
    auto lit = [&](std::uint8_t c) {
        int n = 0;
        for (int y = 0; y < font->height(); ++y)
            for (int x = 0; x < font->width(); ++x) n += font->pixel(c, x, y);
        return n;
    };
    EXPECT_EQ(lit(0xDB), font->width() * font->height());
    EXPECT_EQ(lit(' '), 0);
    EXPECT_GT(lit('A'), 10);
    EXPECT_NE(lit(0x01), 0);  // the smiling face, a PC glyph of a control code
}

// A PSF 2 header of 256 glyphs whose sizes are as given, with a glyph table the size its sizes
// would need (when they are sane).
std::vector<std::uint8_t> psf2_header(std::uint32_t width, std::uint32_t height, std::uint32_t glyph_bytes) {
    std::vector<std::uint8_t> b(32);
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, 0x864AB572), put(8, 32), put(16, 256), put(20, glyph_bytes), put(24, height), put(28, width);
    if (width <= 32 && height <= 64) b.resize(32 + 256 * static_cast<std::size_t>(glyph_bytes));
    return b;
}

TEST(PsfFont, HeadersWithSizesOutOfRangeAreRefusedWhateverTheirValues) {
    struct Case {
        const char* what;
        std::uint32_t width, height, glyph_bytes;
        bool taken;
    } cases[] = {
        {"8x16", 8, 16, 16, true},
        {"32x64", 32, 64, 256, true},
        {"huge sizes whose product overflows", 0x48484848, 0x48484848, 0x48484848, false},
        {"33 wide", 33, 16, 80, false},
        {"no height", 8, 0, 0, false},
        {"glyph size not the sizes'", 8, 16, 15, false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(psf_font::parse(psf2_header(c.width, c.height, c.glyph_bytes), error).has_value(), c.taken) << c.what;
    }
}

TEST_F(Snapshot, PngDecodesToTheScreenDrawnWithTheFont) {
    struct Case {
        std::uint8_t mode;
        int width, height;
    } cases[] = {{3, 640, 400}, {1, 640, 400}, {7, 720 - 80, 400}};
    for (const Case& c : cases) {
        const screen_copy copy = text_screen("\xDB" "ABC", 0x1E, c.mode);
        const fs::path file = dir / ("mode" + std::to_string(c.mode) + ".png");
        std::string error;
        ASSERT_TRUE(write_png(file, draw_screen(copy, *font), error)) << error;

        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&png, file.c_str())) << png.message;
        png.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) << png.message;
        EXPECT_EQ(static_cast<int>(png.width), c.width);
        EXPECT_EQ(static_cast<int>(png.height), c.height);
        const auto at = [&](int x, int y) {
            const std::uint8_t* p = &pixels[3 * (static_cast<std::size_t>(y) * png.width + x)];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        if (c.mode == 7) {
            EXPECT_EQ(at(2, 2), (std::array<int, 3>{255, 255, 255}));  // the block, bright
            EXPECT_EQ(at(2, 100), (std::array<int, 3>{0, 0, 0}));
        } else {
            EXPECT_EQ(at(2, 2), (std::array<int, 3>{255, 255, 85}));  // the block: yellow on blue
            EXPECT_EQ(at(2, 100), (std::array<int, 3>{0, 0, 0}));     // a blank line: black
        }
        if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
            EXPECT_EQ(std::system(("pngcheck -q " + file.string() + " >/dev/null").c_str()), 0);
        }
    }
}

TEST_F(Snapshot, TextIsTheScreenInUtf8) {
    const screen_copy copy = text_screen("C:\\> dir \x01\xC9\xCD");
    const std::string text = screen_text(copy);
    EXPECT_EQ(text.substr(0, text.find('\n')), "C:\\> dir ☺╔═");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    std::string error;
    ASSERT_TRUE(write_text_file(dir / "s.txt", text, error)) << error;
    EXPECT_FALSE(write_text_file(dir / "missing" / "s.txt", text, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST_F(Snapshot, SavedTextHoldsNoControlCodeWhateverTheScreenHolds) {
    // Every byte a station can put in a cell, ESC and CSI among them: each is its glyph.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = screen_text(text_screen(all.substr(0, 80)) ) + screen_text(text_screen(all.substr(80, 80))) +
                             screen_text(text_screen(all.substr(160)));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        ASSERT_TRUE(b >= 0x20 || b == '\n') << "byte " << int(b) << " at " << i;
        ASSERT_NE(b, 0x7F);
        if (b == 0xC2 && i + 1 < text.size()) {
            ASSERT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0u) << "a C1 code";
        }
    }
    EXPECT_NE(text.find("←"), std::string::npos) << "ESC drawn as the PC draws it";
}

TEST_F(Snapshot, FileNamesFromStationNames) {
    EXPECT_EQ(file_stem("Front desk (live)", 0).substr(0, 17), "Front_desk__live_");
    EXPECT_EQ(file_stem("../../etc/passwd", 0).substr(0, 16), "station.._.._etc");
    EXPECT_EQ(file_stem("", 0).substr(0, 7), "station");
}

// Each line after the header: [time, "o", "text"], times rising.
std::vector<double> event_times(const fs::path& file, std::string& header) {
    std::ifstream in(file);
    std::getline(in, header);
    std::vector<double> times;
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.front(), '[') << line;
        EXPECT_EQ(line.back(), ']') << line;
        EXPECT_NE(line.find(", \"o\", \""), std::string::npos) << line;
        times.push_back(std::stod(line.substr(1)));
    }
    return times;
}

TEST_F(Snapshot, RecordingHoldsAFrameForEachNewScreen) {
    cast_recorder r;
    std::string error;
    const auto t0 = cast_recorder::clock::now();
    ASSERT_TRUE(r.start(dir / "a.cast", "Front \"desk\"", t0, error)) << error;
    ASSERT_TRUE(r.add(text_screen("one"), t0 + std::chrono::milliseconds(10), error)) << error;
    ASSERT_TRUE(r.add(text_screen("one"), t0 + std::chrono::milliseconds(20), error)) << error;  // same: no frame
    ASSERT_TRUE(r.add(text_screen("two"), t0 + std::chrono::milliseconds(1500), error)) << error;
    ASSERT_TRUE(r.stop(error)) << error;
    EXPECT_EQ(r.frames(), 2u);
    std::string header;
    const std::vector<double> times = event_times(dir / "a.cast", header);
    EXPECT_EQ(header.rfind("{\"version\": 2, \"width\": 80, \"height\": 25, ", 0), 0u) << header;
    EXPECT_NE(header.find("\"title\": \"Front \\\"desk\\\"\""), std::string::npos) << header;
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], 0.01, 1e-6);
    EXPECT_NEAR(times[1], 1.5, 1e-6);
}

TEST_F(Snapshot, RecordingThatCannotBeWrittenSaysSo) {
    cast_recorder r;
    std::string error;
    EXPECT_FALSE(r.start(dir / "no" / "such" / "dir.cast", "x", cast_recorder::clock::now(), error));
    EXPECT_NE(error.find("cannot record"), std::string::npos) << error;
    EXPECT_FALSE(r.start("/dev/full", "x", cast_recorder::clock::now(), error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
}

// Screens whose every cell changes from one to the next.
screen_copy filled(char c, std::uint8_t attribute) {
    screen_copy copy = text_screen("");
    for (std::size_t i = 0; i < copy.bytes.size(); i += 2) copy.bytes[i] = static_cast<std::uint8_t>(c), copy.bytes[i + 1] = attribute;
    return copy;
}

// Records the header and frames a, b, c... until one fails; true when each went in.
bool record_frames(cast_recorder& r, const fs::path& file, int frames, std::string& error) {
    const auto t0 = cast_recorder::clock::now();
    if (!r.start(file, "x", t0, error)) return false;
    for (int i = 0; i < frames; ++i) {
        if (!r.add(filled(static_cast<char>('a' + i), static_cast<std::uint8_t>(0x10 + i)), t0, error)) return false;
    }
    return true;
}

TEST_F(Snapshot, RecordingWhoseFileFillsUpStopsAndCountsWhatItLost) {
    // How long the header and first frame are, written where there is room.
    cast_recorder probe;
    std::string error;
    ASSERT_TRUE(record_frames(probe, dir / "probe.cast", 1, error)) << error;
    ASSERT_TRUE(probe.stop(error));
    const auto room = static_cast<rlim_t>(fs::file_size(dir / "probe.cast") + 100);
    // A child process whose files may grow that far: the second frame does not fit.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{room, room};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        cast_recorder r;
        std::string why;
        const bool all = record_frames(r, dir / "full.cast", 5, why);
        const bool said = !all && why.find("recording stopped after 1 screens") != std::string::npos &&
                          why.find("File too large") != std::string::npos && r.lost() == 1 && !r.recording();
        // The file is the header and the first frame, whole.
        std::string header;
        const bool whole = event_times(dir / "full.cast", header).size() == 1 && !header.empty();
        if (!said || !whole) std::fprintf(stderr, "frames %zu lost %zu: %s\n", r.frames(), r.lost(), why.c_str());
        ::_exit(said && whole ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
