// The real kestro-watch in a real terminal emulator (tmux), watching real kestro-agent
// processes and scripted stations on loopback: the tiles and their states, moving and the full
// view, coming back, resizing, the list's sorting and filter, a mode change, a station that
// stops answering.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ipxnet_relay.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/screen_cells.hpp"
#include "tests/support/agent_process.hpp"
#include "tests/support/screen_text.hpp"
#include "tests/support/tmux_session.hpp"
#include "watch/tests/fake_station.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::has;
using testsupport::row_of;
using testsupport::row_text;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

// A kestro-agent process, ready once it has printed its node address.
class agent_process {
public:
    explicit agent_process(const std::vector<std::string>& source) : process_(arguments(source)) {}
    const std::string& address() const { return process_.first_line(); }

private:
    static std::vector<std::string> arguments(const std::vector<std::string>& source) {
        std::vector<std::string> args{bin_dir + "/kestro-agent", "--port",
                                      std::to_string(testsupport::free_udp_port())};
        args.insert(args.end(), source.begin(), source.end());
        return args;
    }
    testsupport::agent_process process_;
};

void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class Overview : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-watch-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<tmux_session> start(const std::string& arguments, int columns = 120, int rows = 40) {
        testsupport::session_options o;
        o.directory = dir;
        o.columns = columns;
        o.rows = rows;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"}};
        return std::make_unique<tmux_session>(bin_dir + "/kestro-watch --interval 0.3 " + arguments, o);
    }

    fs::path dir;
};

// The example tree's shape: a top menu, a sub-menu named in another case that leads back to
// the top (a cycle), a menu file that is missing; an answering agent, a 40-column one, a node
// that never answers and one on a network with no route.
TEST_F(Overview, TilesNameEveryStationWithItsStateAndTheFullViewComesAndGoes) {
    agent_process front({"--demo"}), kiosk({"--demo", "--mode", "1"});
    write(dir / "kstmenu1.DEF", "order=0\nx1=5\ny1=6\ntextwidth=30\nitems=4\ntitle=Top\n");
    write(dir / "kstmenu1.men", "Front desk{" + front.address() + "}\nMore{m MORE.MEN}\nGone{m gone.men}\n");
    write(dir / "more.men", "Kiosk{" + kiosk.address() + "}\nOld laptop{[00000000] [7F0000018800]}\n"
                            "Branch office{[00000C1A] [0000C0A84E21]}\nBack{m kstmenu1.men}\n");
    auto s = start("");
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return has(t, "Front desk") && has(t, "Kiosk") && has(t, "Old laptop") && has(t, "Branch office") &&
               has(t, "no route") && has(t, "silent") && has(t, "answering  01h") && has(t, "answering  03h");
    })) << s->screen();
    // Without sixel (tmux draws none) text screens start as the crop in real characters; t
    // switches to scaled pictures (block symbols, none of the screen's words), then back.
    ASSERT_TRUE(s->wait_for_text("Code page 437")) << s->screen();
    s->send_keys({"t"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return (has(t, "▄") || has(t, "▀") || has(t, "█")) && !has(t, "Code page 437");
    })) << s->screen();
    s->send_keys({"t"});
    ASSERT_TRUE(s->wait_for_text("Code page 437")) << s->screen();

    // Right to the kiosk, open it: the 40-column screen full size with its status line.
    s->send_keys({"Right"});
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return has(t, "K e s t r o   d e m o") && has(t, "Kiosk  [00000000]") && has(t, "01h 40x25 Text");
    })) << s->screen();
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_for_text("more.men: 4 stations, 2 answering")) << s->screen();  // the kiosk's menu
    // Back where it was: the kiosk's tile is the selected one.
    const auto grid = testsupport::parse_cells(s->screen_with_attributes());
    const auto [row, col] = testsupport::find_text(grid, "Kiosk");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, row, col).bg, 11));
    EXPECT_FALSE(testsupport::is_pc_colour(testsupport::cell_at(grid, 0, 0).bg, 11));

    // Re-flow: at 40 columns one tile a row, under its menu's heading; smaller than a tile, a
    // notice; back again.
    s->resize(40, 30);
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return row_of(t, "more.men") == 0 && row_of(t, "Kiosk") == 1 && row_text(t, 1).find_first_not_of(' ', 6) == std::string::npos;
    })) << s->screen();
    s->resize(10, 3);
    ASSERT_TRUE(s->wait_for_text("Terminal")) << s->screen();
    s->resize(120, 40);
    ASSERT_TRUE(s->wait_for_text("Old laptop")) << s->screen();

    s->send_keys({"q"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

// Every terminal type the console runs on: the program starts, draws and leaves cleanly, even
// where the terminal's entry lacks strings the key decoder asks for (vt102 has no parm_ich).
TEST_F(Overview, StartsDrawsAndLeavesOnEveryTerminalTypeTheConsoleRunsOn) {
    watchtest::fake_station st;
    write(dir / "one.men", "Reachable{" + st.address() + "}\n");
    for (const char* type : {"vt102", "putty", "pcansi", "vt52", "linux", "xterm-256color"}) {
        testsupport::session_options o;
        o.directory = dir;
        o.term = type;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"}};
        tmux_session s(bin_dir + "/kestro-watch --interval 0.3 one.men", o);
        EXPECT_TRUE(s.wait_until([](const std::string& t) { return has(t, "Reachable") && has(t, "1 answering"); }))
            << type << ":\n" << s.screen();
        s.send_keys({"q"});
        EXPECT_EQ(s.wait_for_exit(), 0) << type;
    }
}

TEST_F(Overview, ListSortsAndFiltersByName) {
    watchtest::fake_station a, b, c;
    write(dir / "lab.men", "Zeta{" + a.address() + "}\nAlpha{" + b.address() + "}\nMid point{" + c.address() + "}\n");
    auto s = start("lab.men");
    ASSERT_TRUE(s->wait_for_text("3 stations, 3 answering")) << s->screen();
    // The list keeps the tiles' order: the menus' own, then Left sorts by name.
    s->send_keys({"l"});
    ASSERT_TRUE(s->wait_for_text("Menu ▲")) << s->screen();
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return row_of(t, "Zeta") == 1 && row_of(t, "Alpha") == 2 && row_of(t, "Mid point") == 3;
    })) << s->screen();
    s->send_keys({"Left"});
    ASSERT_TRUE(s->wait_for_text("Name ▲")) << s->screen();
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return row_of(t, "Alpha") == 1 && row_of(t, "Mid point") == 2 && row_of(t, "Zeta") == 3;
    })) << s->screen();
    // Reversed.
    s->send_keys({"C-r"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return row_of(t, "Zeta") == 1 && row_of(t, "Mid point") == 2 && row_of(t, "Alpha") == 3;
    })) << s->screen();
    // Sorted by node: the stations in the order of their ports.
    s->send_keys({"C-r"});
    s->send_keys({"Right"});
    ASSERT_TRUE(s->wait_for_text("Menu ▲")) << s->screen();
    s->send_keys({"Right"});
    ASSERT_TRUE(s->wait_for_text("Node ▲")) << s->screen();
    std::vector<std::pair<int, std::string>> by_port{{a.port(), "Zeta"}, {b.port(), "Alpha"}, {c.port(), "Mid point"}};
    std::sort(by_port.begin(), by_port.end());
    ASSERT_TRUE(s->wait_until([&](const std::string& t) {
        return row_of(t, by_port[0].second) == 1 && row_of(t, by_port[1].second) == 2 && row_of(t, by_port[2].second) == 3;
    })) << s->screen();
    // Typing filters by name, without regard to case.
    s->send_literal("ZE");
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return has(t, "Zeta") && !has(t, "Alpha") && !has(t, "Mid point") && has(t, "1 of 3 stations");
    })) << s->screen();
    // Enter opens the one shown.
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_for_text("Zeta  [00000000]")) << s->screen();
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_for_text("1 of 3 stations")) << s->screen();
    s->send_keys({"Escape"});  // the filter goes
    ASSERT_TRUE(s->wait_for_text("3 of 3 stations")) << s->screen();
    s->send_keys({"Escape"});  // back to the tiles
    ASSERT_TRUE(s->wait_for_text("3 stations, 3 answering")) << s->screen();
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(Overview, ModeChangeAndSilenceShowInTheTileAndTheFullView) {
    watchtest::fake_station st;
    st.write_text(0, "C:\\> DIR");
    write(dir / "one.men", "Changer{" + st.address() + "}\n");
    auto s = start("one.men");
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return has(t, "answering  03h") && has(t, "C:\\> DIR"); }))
        << s->screen();
    st.set_mode(7);
    ASSERT_TRUE(s->wait_for_text("answering  07h")) << s->screen();
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return has(t, "07h 80x25 Text - Monochrome") && has(t, "C:\\> DIR"); }))
        << s->screen();
    st.set_silent(true);
    ASSERT_TRUE(s->wait_for_text("no answer for")) << s->screen();
    // The last screen stays.
    EXPECT_TRUE(has(s->screen(), "C:\\> DIR"));
    st.set_silent(false);
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return !has(t, "no answer for") && has(t, "round trip"); }))
        << s->screen();
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    s->send_keys({"?"});
    ASSERT_TRUE(s->wait_for_text("select a tile")) << s->screen();
    s->send_keys({"x"});
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    s->send_keys({"q"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

// Through an IPXNET server (the tests' stand-in relay): stations named in a menu by the nodes the
// server gave them, and the same stations found by a broadcast scan.
TEST_F(Overview, ThroughAnIpxnetServerByMenuAndByScan) {
    test_support::ipxnet_relay relay;
    agent_process a({"--server", relay.address(), "--demo"}), b({"--server", relay.address(), "--demo", "--mode", "7"});
    ASSERT_EQ(a.address().rfind("[00000000] [7F000001", 0), 0u) << a.address();
    write(dir / "net.men", "Served A{" + a.address() + "}\nServed B{" + b.address() + "}\n");
    testsupport::session_options o;
    o.directory = dir;
    o.columns = 120;
    o.rows = 40;
    o.environment = {{"IPX_SERVER", relay.address()}};
    {
        tmux_session s(bin_dir + "/kestro-watch --interval 0.3 net.men", o);
        ASSERT_TRUE(s.wait_until([](const std::string& t) {
            return has(t, "Served A") && has(t, "answering  03h") && has(t, "answering  07h");
        })) << s.screen();
        s.send_keys({"q"});
        EXPECT_EQ(s.wait_for_exit(), 0);
    }
    tmux_session scan(bin_dir + "/kestro-watch --interval 0.3 --scan", o);
    ASSERT_TRUE(scan.wait_until([](const std::string& t) { return has(t, "2 stations, 2 answering"); })) << scan.screen();
    scan.send_keys({"q"});
    EXPECT_EQ(scan.wait_for_exit(), 0);
}

// --scan asks every port of the agents' range on loopback; a station on one of them is found.
// In a network of its own where it can: the default range's requests would otherwise reach
// whatever other tests running at the same time have bound in it.
TEST_F(Overview, ScanFindsTheStationsThatAnswer) {
    std::string why;
    if (!test_support::enter_private_network({}, why)) std::fprintf(stderr, "scanning the machine's loopback: %s\n", why.c_str());
    std::vector<int> ports;
    for (int p = 35048; p > 34900; --p) ports.push_back(p);
    watchtest::fake_station st(ports);
    st.set_mode(7);
    char name[32];
    std::snprintf(name, sizeof name, "127.0.0.1:%d", st.port());
    auto s = start("--scan");
    ASSERT_TRUE(s->wait_until([&](const std::string& t) { return has(t, name) && has(t, "answering  07h"); })) << s->screen();
    s->send_keys({"q"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

// --ports moves the range: a station outside the default one is found when its port is named.
// In a network of its own too: the port below the station's, which it asks as well, may be
// another test's agent (they take free ports anywhere).
TEST_F(Overview, ScanAsksThePortsGiven) {
    std::string why;
    if (!test_support::enter_private_network({}, why)) std::fprintf(stderr, "scanning the machine's loopback: %s\n", why.c_str());
    std::vector<int> ports;
    for (int p = 36100; p > 36000; --p) ports.push_back(p);
    watchtest::fake_station st(ports);
    char name[32];
    std::snprintf(name, sizeof name, "127.0.0.1:%d", st.port());
    auto s = start("--scan --ports " + std::to_string(st.port() - 1) + "-" + std::to_string(st.port()));
    ASSERT_TRUE(s->wait_until([&](const std::string& t) { return has(t, name) && has(t, "1 station, 1 answering"); }))
        << s->screen();
    s->send_keys({"q"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

// The characters a terminal would draw from `bytes`: control sequences (CSI, and two-byte
// escapes) and control characters left out.
std::string text_outside_sequences(std::string_view bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            for (i += 2; i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7E); ++i) {
            }
        } else if (c == '\x1b') {
            ++i;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            text += c;
        }
    }
    return text;
}

// The program on a pseudo-terminal that answers the device attributes query as a sixel
// terminal does: thumbnails go out as sixel pictures, each once; while the screens stay as they
// are, no picture is sent again.
TEST_F(Overview, SixelThumbnailsAreSentOnceWhileTheScreensStay) {
    watchtest::fake_station a, b;
    a.write_text(0, "A screen that stays");
    b.write_text(5, "Another one");
    write(dir / "two.men", "A{" + a.address() + "}\nB{" + b.address() + "}\n");
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ws.ws_xpixel = 1000;
    ws.ws_ypixel = 600;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("IPX_ADDRESS", "127.0.0.1", 1);
        const std::string program = bin_dir + "/kestro-watch";
        ::execl(program.c_str(), program.c_str(), "--interval", "0.2", "two.men", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string out;
    bool answered = false;
    const auto read_until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
            if (!answered && has(out, "\x1b[c")) {
                const std::string reply = "\x1b[?62;4;22c";  // a VT340-like terminal: sixel (4)
                ASSERT_EQ(::write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
                answered = true;
            }
        }
    };
    // Pictures begun (DCS) after `from`, and where the nth one ends (after its ST).
    const auto pictures = [&](std::size_t from) {
        std::size_t n = 0;
        for (std::size_t at = out.find("\x1bP", from); at != std::string::npos; at = out.find("\x1bP", at + 2)) ++n;
        return n;
    };
    const auto end_of_whole_picture = [&](std::size_t nth) -> std::size_t {
        std::size_t at = std::string::npos;
        for (std::size_t i = 0; i < nth; ++i) {
            at = out.find("\x1bP", at == std::string::npos ? 0 : at + 2);
            if (at == std::string::npos) return std::string::npos;
        }
        const std::size_t st = out.find("\x1b\\", at);
        return st == std::string::npos ? st : st + 2;
    };
    // The last picture begun has ended: a picture's bytes may come in several reads.
    const auto last_whole = [&] { return out.find("\x1b\\", out.rfind("\x1bP")) != std::string::npos; };
    read_until([&] { return end_of_whole_picture(2) != std::string::npos; }, 10s);
    EXPECT_EQ(pictures(0), 2u) << "one picture a station";
    // A second of polls five times a second, screens unchanged: from the end of the second
    // picture on, no picture again, and nothing drawn but the round-trip figures ("12 ms",
    // "<1 ms"), however many polls the machine's load lets through.
    const std::size_t mark = end_of_whole_picture(2);
    ASSERT_NE(mark, std::string::npos) << "the second picture never ended";
    read_until([] { return false; }, 1500ms);
    EXPECT_EQ(pictures(mark), 0u);
    const std::string drawn = text_outside_sequences(std::string_view(out).substr(mark));
    EXPECT_EQ(drawn.find_first_not_of("0123456789<ms "), std::string::npos)
        << drawn << "\n" << testing::PrintToString(out.substr(mark));
    // A screen that changes is sent again, alone.
    b.write_text(6, "changed");
    read_until([&] { return pictures(mark) >= 1 && last_whole(); }, 5s);
    EXPECT_EQ(pictures(mark), 1u);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(master);
}

std::vector<fs::path> files_ending(const fs::path& dir, const std::string& ending) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(e.path());
    }
    return found;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Overview, SavesThePictureAndTextAndRecordsAPlayableCast) {
    watchtest::fake_station st;
    st.write_text(0, "C:\\> EDIT NOTES.TXT");
    write(dir / "one.men", "Desk 7{" + st.address() + "}\n");
    const fs::path out = dir / "shots";
    auto s = start("--save-dir " + out.string() + " one.men");
    ASSERT_TRUE(s->wait_for_text("C:\\> EDIT")) << s->screen();
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_for_text("Desk 7  [00000000]")) << s->screen();
    s->send_keys({"s"});
    ASSERT_TRUE(s->wait_for_text("Saved " + out.string().substr(0, 20))) << s->screen();
    const auto pngs = files_ending(out, ".png"), texts = files_ending(out, ".txt");
    ASSERT_EQ(pngs.size(), 1u);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(pngs[0].filename().string().rfind("Desk_7-", 0), 0u);
    EXPECT_EQ(read_all(texts[0]).rfind("C:\\> EDIT NOTES.TXT\n", 0), 0u);
    // The picture, as a real decoder reads it.
    if (std::system("command -v pngcheck >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("pngcheck " + pngs[0].string() + " | grep -q '640x400, 24-bit RGB'").c_str()), 0);
    }

    // A recording of three screens.
    s->send_keys({"r"});
    ASSERT_TRUE(s->wait_for_text("REC")) << s->screen();
    for (const std::string line : {"C:\\> DIR", "C:\\> TYPE NOTES.TXT", "Hello from the recording"}) {
        st.write_text(2, line);
        ASSERT_TRUE(s->wait_for_text(line)) << s->screen();
    }
    s->send_keys({"r"});
    ASSERT_TRUE(s->wait_for_text("Recorded ")) << s->screen();
    const auto casts = files_ending(out, ".cast");
    ASSERT_EQ(casts.size(), 1u);
    const std::string cast = read_all(casts[0]);
    EXPECT_EQ(cast.rfind("{\"version\": 2, \"width\": 80, \"height\": 25", 0), 0u) << cast.substr(0, 200);
    EXPECT_GE(std::count(cast.begin(), cast.end(), '\n'), 4);
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_for_text("Enter view")) << s->screen();  // the tiles, under the message
    s->send_keys({"q"});
    EXPECT_EQ(s->wait_for_exit(), 0);

    // asciinema plays it back in a terminal: the last screen is there.
    testsupport::session_options o;
    o.directory = dir;
    o.columns = 80;
    o.rows = 25;
    tmux_session player("asciinema cat " + testsupport::shell_quote(casts[0].string()) + "; sleep 30", o);
    ASSERT_TRUE(player.wait_for_text("Hello from the recording")) << player.screen();
    EXPECT_TRUE(has(player.screen(), "C:\\> EDIT NOTES.TXT"));
}

TEST_F(Overview, ATargetThatCannotBeWrittenIsReported) {
    watchtest::fake_station st;
    write(dir / "one.men", "Desk{" + st.address() + "}\n");
    write(dir / "taken", "a file where the directory would go");
    auto s = start("--save-dir " + (dir / "taken").string() + " one.men");
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_for_text("Desk  [00000000]")) << s->screen();
    s->send_keys({"s"});
    ASSERT_TRUE(s->wait_for_text("Not saved: cannot write")) << s->screen();
    s->send_keys({"r"});
    ASSERT_TRUE(s->wait_for_text("Not recording: cannot record")) << s->screen();
    EXPECT_FALSE(has(s->screen(), "REC"));
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_for_text("Enter view")) << s->screen();  // the tiles, under the message
    s->send_keys({"q"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

}  // namespace
