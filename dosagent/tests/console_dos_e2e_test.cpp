// The real console watching a real DOS workstation: `kestro`, in a real terminal emulator
// (tmux) with IPX_SERVER set, reports on and views a DOSBox station that runs KAGENT, through
// DOSBox's own IPXNET server.  What the console asks is watched on the wire (IpxCapture), so
// the passes of the live view are counted block by block and timed as the console sees them.
// CMake runs it through scripts/dosbox-station.sh with the DOS session
//     dir, KWAIT GFX.GO, GFXTEST
// and the tests run in the order written: the second moves the session into mode 12h.
#include "dosagent/tests/dos_session.hpp"
#include "dosagent/tests/ipx_capture.hpp"
#include "tests/support/screen_cells.hpp"
#include "tests/support/tmux_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>

namespace dosagent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::tmux_session;

constexpr std::uint8_t status_request = '3';
constexpr std::uint8_t block_read = '1';
constexpr std::uint16_t block_size = 512;

// ---- The screen -------------------------------------------------------------------------

// The value part of the report line that holds `label`, trimmed, up to the window's frame.
std::string line_with(const std::string& screen, const std::string& label) {
    const auto at = screen.find(label);
    if (at == std::string::npos) return {};
    std::string line = screen.substr(at, screen.find('\n', at) - at);
    line = line.substr(0, line.find("║"));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::vector<std::string> lines_of(const std::string& screen) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(screen.substr(start, end - start));
    if (start < screen.size()) lines.push_back(screen.substr(start));
    return lines;
}

// The code points of one line of UTF-8, one a terminal cell (all glyphs here are one cell wide).
std::u32string code_points(const std::string& line) {
    std::u32string out;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < line.size(); ++k) c = c << 6 | (line[i + k] & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool is_braille(char32_t c) { return c >= 0x2800 && c <= 0x28FF; }

bool blank(const std::string& screen) {
    return std::all_of(screen.begin(), screen.end(), [](char c) { return c == ' ' || c == '\n'; });
}

// The braille dots of a captured screen, 2 a cell across and 4 down: dots[y][x].
using Dots = std::vector<std::vector<bool>>;

Dots braille_dots(const std::string& screen) {
    // Bit of each dot of a braille pattern, by dot row and column.
    constexpr std::uint8_t bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    const auto lines = lines_of(screen);
    std::size_t columns = 0;
    std::vector<std::u32string> cells;
    for (const auto& line : lines) {
        cells.push_back(code_points(line));
        columns = std::max(columns, cells.back().size());
    }
    Dots dots(cells.size() * 4, std::vector<bool>(columns * 2));
    for (std::size_t r = 0; r < cells.size(); ++r) {
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            if (!is_braille(cells[r][c])) continue;
            const auto pattern = static_cast<std::uint8_t>(cells[r][c] - 0x2800);
            for (std::size_t dy = 0; dy < 4; ++dy)
                for (std::size_t dx = 0; dx < 2; ++dx) dots[r * 4 + dy][c * 2 + dx] = pattern & bit[dy][dx];
        }
    }
    return dots;
}

// What a braille picture looks like: how much of it is lit, and how many times a line of dots
// across (down) it changes between lit and unlit, taking the count most lines share.  A
// checkerboard of N x M squares changes N - 1 times across and M - 1 times down.
struct PictureShape {
    double lit_share = 0;
    int changes_across = 0, changes_down = 0;
};

int most_common(const std::vector<int>& values) {
    std::map<int, int> times;
    for (int v : values) ++times[v];
    int best = 0, best_times = 0;
    for (const auto& [value, n] : times)
        if (n > best_times) best = value, best_times = n;
    return best;
}

PictureShape shape_of(const Dots& dots) {
    std::size_t top = dots.size(), bottom = 0, left = SIZE_MAX, right = 0;
    for (std::size_t y = 0; y < dots.size(); ++y) {
        for (std::size_t x = 0; x < dots[y].size(); ++x) {
            if (!dots[y][x]) continue;
            top = std::min(top, y), bottom = std::max(bottom, y);
            left = std::min(left, x), right = std::max(right, x);
        }
    }
    PictureShape shape;
    if (top > bottom) return shape;
    std::size_t lit = 0;
    std::vector<int> across, down(right - left + 1);
    for (std::size_t y = top; y <= bottom; ++y) {
        int changes = 0;
        for (std::size_t x = left; x <= right; ++x) {
            lit += dots[y][x];
            if (x > left && dots[y][x] != dots[y][x - 1]) ++changes;
            if (y > top && dots[y][x] != dots[y - 1][x]) ++down[x - left];
        }
        across.push_back(changes);
    }
    shape.lit_share = static_cast<double>(lit) / static_cast<double>((bottom - top + 1) * (right - left + 1));
    shape.changes_across = most_common(across);
    shape.changes_down = most_common(down);
    return shape;
}

// GFXTEST's picture: 16x16-pixel squares over 640x480, 40 across and 30 down.  Scaled into
// braille each square keeps at least two dots each way, so the counts hold within one.
bool shows_checkerboard(const std::string& screen) {
    const PictureShape s = shape_of(braille_dots(screen));
    return std::abs(s.changes_across - 39) <= 1 && std::abs(s.changes_down - 29) <= 1 && s.lit_share > 0.3 &&
           s.lit_share < 0.8;
}

// ---- The wire ---------------------------------------------------------------------------

// One pass of the live view as the console made it: its status request, then its block reads.
struct Pass {
    Clock::time_point start, end;  // the status request; the last reply before the next pass
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> reads;  // segment, offset, size
    double milliseconds() const { return std::chrono::duration<double, std::milli>(end - start).count(); }
};

std::vector<Pass> passes_since(const std::vector<AgentPacket>& packets, Clock::time_point since) {
    std::vector<Pass> passes;
    for (const auto& p : packets) {
        if (p.at < since) continue;
        if (p.request && p.command == status_request) {
            passes.push_back({p.at, p.at, {}});
        } else if (!passes.empty() && p.request && p.command == block_read) {
            passes.back().reads.emplace_back(p.segment, p.offset, p.quantity);
        } else if (!passes.empty() && !p.request) {
            passes.back().end = p.at;
        }
    }
    return passes;
}

// Whole 512-byte blocks from offset 0 of `segment` until `page` bytes are covered.
std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> page_reads(std::uint16_t segment, unsigned page) {
    std::vector<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> reads;
    for (unsigned offset = 0; offset < page; offset += block_size)
        reads.emplace_back(segment, static_cast<std::uint16_t>(offset), block_size);
    return reads;
}

double median_milliseconds(std::vector<Pass> passes) {
    std::vector<double> ms;
    for (const auto& p : passes) ms.push_back(p.milliseconds());
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
}

std::optional<std::uint16_t> server_port(const std::string& server) {
    const auto text = std::string_view(server).substr(server.rfind(':') + 1);
    std::uint16_t port = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), port).ec != std::errc{}) return std::nullopt;
    return port;
}

void figure(const std::string& name, const std::string& value) {
    std::printf("figure: %s: %s\n", name.c_str(), value.c_str());
    ::testing::Test::RecordProperty(name, value);
}

std::string ms_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

// ---- The fixture ------------------------------------------------------------------------

class ConsoleWatchesDos : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!station_skip_reason().empty()) return;
        station = station_from_environment();
        if (!station) return;
        if (const auto port = server_port(station->server))
            capture = IpxCapture::start(*port, station->node, capture_problem);
        else
            capture_problem = "IPX_SERVER has no port: " + station->server;
    }
    static void TearDownTestSuite() { capture.reset(); }

    void SetUp() override {
        if (const auto reason = station_skip_reason(); !reason.empty())
            GTEST_SKIP() << "no DOS workstation: " << reason;
        ASSERT_TRUE(station) << "run through scripts/dosbox-station.sh, which starts the DOS workstation";
        ASSERT_TRUE(capture) << capture_problem;
        menu_dir = fs::temp_directory_path() / ("kestro-dos-menu-" + std::to_string(::getpid()));
        fs::create_directories(menu_dir);
        std::ofstream(menu_dir / "kstmenu1.DEF") << "order=0\nx1=5\ny1=6\ntextwidth=30\nitems=4\ntitle=DOS Stations\n";
        std::ofstream(menu_dir / "kstmenu1.men") << "DOS station{[00000000] [" << node_text(station->node) << "]}\n";
        testsupport::session_options options;
        options.directory = menu_dir;
        options.environment = {{"IPX_SERVER", station->server}};
        console = std::make_unique<tmux_session>(KESTRO_PATH, options);
        ASSERT_TRUE(console->wait_for_text("DOS Stations")) << console->screen();
    }

    void TearDown() override {
        console.reset();
        if (!menu_dir.empty()) fs::remove_all(menu_dir);
    }

    // Chooses the station: the report, once its last row is written.
    std::string open_report() {
        console->send_keys({"Enter"});
        EXPECT_TRUE(console->wait_for_text("Response Status:")) << console->screen();
        return console->screen();
    }

    // Waits until the live view begun at `since` has made `count` passes, the last one included.
    std::vector<Pass> wait_for_passes(Clock::time_point since, std::size_t count) {
        eventually([&] { return passes_since(capture->packets(), since).size() >= count; }, 15s);
        return passes_since(capture->packets(), since);
    }

    // Ends the view with a key, which closes the report too, then the console.
    void leave_console() {
        console->send_keys({"x"});
        ASSERT_TRUE(console->wait_until(
            [](const std::string& s) {
                return s.find("DOS Stations") != std::string::npos && s.find("Ping Results") == std::string::npos;
            },
            5s))
            << console->screen();
        console->send_keys({"Escape"});
        EXPECT_EQ(console->wait_for_exit(), 0);
    }

    static inline std::optional<Station> station;
    static inline std::unique_ptr<IpxCapture> capture;
    static inline std::string capture_problem;
    fs::path menu_dir;
    std::unique_ptr<tmux_session> console;
};

TEST_F(ConsoleWatchesDos, TextScreenWithTheDirectoryListingAndThePrompt) {
    const std::string report = open_report();
    const std::string node = node_text(station->node);
    EXPECT_EQ(line_with(report, "Network Address:"), "Network Address: 00000000");
    EXPECT_EQ(line_with(report, "Node Address:"), "Node Address: " + node);
    EXPECT_EQ(line_with(report, "Immediate Address:"), "Immediate Address: " + node);
    EXPECT_EQ(line_with(report, "Remote Video Mode:"), "Remote Video Mode: 03h 80x25 Text - 16 Color");
    EXPECT_EQ(line_with(report, "Response Status:"), "Response Status: Active");
    ASSERT_NE(report.find("[C] to view with cursor.   [Enter] for no cursor."), std::string::npos) << report;
    figure("report transport time", line_with(report, "Transport time:"));

    const auto since = Clock::now();
    console->send_keys({"c"});
    ASSERT_TRUE(console->wait_until(
        [](const std::string& s) {
            return s.find("Directory of C:\\") != std::string::npos && s.find("KAGENT   COM") != std::string::npos &&
                   s.find("C:\\>KWAIT GFX.GO") != std::string::npos;
        },
        10s))
        << console->screen();
    // The session waits in KWAIT, so the DOS cursor stands at the start of the line below it.
    const auto lines = lines_of(console->screen());
    const auto waiting = std::find_if(lines.rbegin(), lines.rend(),
                                      [](const std::string& l) { return l.rfind("C:\\>KWAIT GFX.GO", 0) == 0; });
    ASSERT_NE(waiting, lines.rend());
    const int waiting_row = static_cast<int>(lines.rend() - waiting) - 1;
    EXPECT_TRUE(console->wait_until([&](const std::string&) { return console->cursor() == std::pair{0, waiting_row + 1}; }, 5s))
        << "cursor at " << console->cursor().first << "," << console->cursor().second << ", KWAIT on row " << waiting_row;

    // Every pass: a status request, then the 80x25 page in eight blocks of B800h, in order.
    const auto passes = wait_for_passes(since, 5);
    ASSERT_GE(passes.size(), 5u);
    const std::vector<Pass> complete(passes.begin(), passes.end() - 1);
    for (std::size_t i = 0; i < complete.size(); ++i)
        EXPECT_EQ(complete[i].reads, page_reads(0xB800, 4000)) << "pass " << i;
    figure("text pass (status request and 8 block reads)", ms_text(median_milliseconds(complete)));

    leave_console();
}

TEST_F(ConsoleWatchesDos, GraphicsScreenInTwoColours) {
    put_file(station->dir, "GFX.GO");  // the session goes on to GFXTEST
    std::string report;
    const auto deadline = Clock::now() + 30s;
    while ((report = open_report()).find("Remote Video Mode: 12h") == std::string::npos && Clock::now() < deadline) {
        console->send_keys({"Escape"});
        ASSERT_TRUE(console->wait_until([](const std::string& s) { return s.find("Ping Results") == std::string::npos; }));
    }
    ASSERT_EQ(line_with(report, "Remote Video Mode:"), "Remote Video Mode: 12h 640x480 Graphics - 16 -> 2 Color")
        << report;
    EXPECT_EQ(line_with(report, "Response Status:"), "Response Status: Active");
    ASSERT_NE(report.find("[C] to view with cursor.   [Enter] for no cursor."), std::string::npos) << report;

    // The first pass switches the display and copies nothing; the next one draws the picture.
    const auto since = Clock::now();
    console->send_keys({"Enter"});
    bool blank_first = false;
    std::string seen;
    const bool drawn = console->wait_until(
        [&](const std::string& s) {
            seen = s;
            if (s.find("Ping Results") != std::string::npos) return false;
            if (blank(s)) blank_first = true;
            return shows_checkerboard(s);
        },
        10s);
    ASSERT_TRUE(drawn) << seen;
    EXPECT_TRUE(blank_first) << "the picture was there before the display had been switched and cleared";

    // Two colours: lit dots white, everything on black.
    const auto grid = testsupport::parse_cells(console->screen_with_attributes());
    int braille_cells = 0;
    for (const auto& row : grid) {
        for (const auto& cell : row) {
            const std::u32string glyph = code_points(cell.glyph);
            if (glyph.empty() || glyph == U" ") continue;
            ASSERT_TRUE(is_braille(glyph[0])) << "not a dot pattern: " << cell.glyph;
            ++braille_cells;
            EXPECT_TRUE(testsupport::is_pc_colour(cell.fg, 15)) << cell.fg;
            EXPECT_TRUE(testsupport::is_pc_colour(cell.bg, 0)) << cell.bg;
        }
    }
    EXPECT_GT(braille_cells, 1000);

    // On the wire: the first pass stops at its first block; every later one reads 75 blocks.
    const auto passes = wait_for_passes(since, 4);
    ASSERT_GE(passes.size(), 4u);
    EXPECT_EQ(passes[0].reads, page_reads(0xA000, 512));
    const std::vector<Pass> complete(passes.begin() + 1, passes.end() - 1);
    for (std::size_t i = 0; i < complete.size(); ++i)
        EXPECT_EQ(complete[i].reads, page_reads(0xA000, 38400)) << "pass " << i + 1;
    figure("640x480 pass (status request and 75 block reads)", ms_text(median_milliseconds(complete)));

    leave_console();
}

}  // namespace
}  // namespace dosagent
