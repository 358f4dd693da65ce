// The page in a real headless Chromium, against the real kestro-web and real kestro-agent
// processes: the login page, live tiles, the full view drawn in the VGA font (checked by the
// pixels of a screenshot against the server's own picture of the screen), typing into a shell
// station, and an account that may only watch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"
#include "tests/support/eventually.hpp"
#include "web/tests/web_process.hpp"
#include "web/tests/webdriver.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::eventually;
using webtest::browser;
using webtest::web_process;

const std::string bin_dir = KESTRO_BIN_DIR;

// A kestro-agent on a free port; its address as a menu item names it.
class agent {
public:
    explicit agent(std::vector<std::string> options) : process_(arguments(std::move(options))) {}
    const std::string& address() const { return process_.first_line(); }

private:
    static std::vector<std::string> arguments(std::vector<std::string> options) {
        std::vector<std::string> a{bin_dir + "/kestro-agent", "--port", "0"};
        a.insert(a.end(), options.begin(), options.end());
        return a;
    }
    testsupport::agent_process process_;
};

class Page : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-web-page-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string error;
        chromium = browser::start(error);
        ASSERT_TRUE(chromium) << error;
    }
    void TearDown() override {
        chromium.reset();
        fs::remove_all(dir);
    }

    void write_menu(const std::vector<std::pair<std::string, std::string>>& stations) {
        std::ofstream menu(dir / "kstmenu1.men");
        for (const auto& [name, address] : stations) menu << name << "{" << address << "}\n";
    }

    int run(const std::string& command) { return std::system(command.c_str()); }

    // Opens the page with the printed address and waits for its stations.
    void open_with_token(const web_process& web) {
        chromium->open(web.address());
        ASSERT_TRUE(eventually([&] { return chromium->run("return typeof kestro !== 'undefined' ? kestro.stations.length : 0;") > 0; }, 20s))
            << web.log();
    }

    // The characters of a station's screen as the page holds it, a string a row.
    std::vector<std::string> page_rows(int station) {
        const json rows = chromium->run(R"(
            const s = kestro.screens[arguments[0]];
            if (!s || s.kind === "graphics") return [];
            const rows = [];
            for (let r = 0; r < s.h; ++r) {
              let t = "";
              for (let c = 0; c < s.w; ++c) t += String.fromCharCode(s.bytes[2 * (r * s.w + c)]);
              rows.push(t.replace(/[\s\0]+$/, ""));
            }
            return rows;)", json::array({station}));
        return rows.get<std::vector<std::string>>();
    }

    bool page_shows_line(int station, const std::string& line) {
        for (const std::string& r : page_rows(station))
            if (r == line) return true;
        return false;
    }

    json rect_of(const std::string& css) {
        return chromium->run("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                             "return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];",
                             json::array({css}));
    }

    // A session of our own (the token posted to /login), for what the test fetches itself.
    static std::string session_cookie(const web_process& web) {
        const auto r = webtest::http({"POST", web.root() + "/login", "token=" + web.token(), {}, false});
        const std::string c = r.header("set-cookie");
        return "Cookie: " + c.substr(0, c.find(';'));
    }

    // The console identity the server holds, and a shell station that takes it (sessions).
    std::unique_ptr<agent> shell_station_for_sessions() {
        const std::string identity = (dir / "console.id").string();
        EXPECT_EQ(run("KESTRO_IDENTITY=" + identity + " " + bin_dir + "/kestro-watch --new-identity >/dev/null 2>&1"), 0);
        std::ifstream pub(identity + ".pub");
        std::string line;
        std::getline(pub, line);
        std::ofstream(dir / "consoles") << line << "\n";
        return std::make_unique<agent>(std::vector<std::string>{"--station-key", (dir / "station.key").string(),
                                                                "--authorised-consoles", (dir / "consoles").string(),
                                                                "--control", "--", "/bin/sh"});
    }
    std::vector<std::string> session_environment() const {
        return {"KESTRO_IDENTITY=" + (dir / "console.id").string(), "KESTRO_KNOWN_STATIONS=" + (dir / "known").string()};
    }

    void open_full_view_of_first() {
        chromium->run("select(0);");
        chromium->press_keys("\uE007");  // Enter
        ASSERT_TRUE(eventually([&] { return chromium->run("return kestro.view === 'full' && !!kestro.screens[0];").get<bool>(); }, 20s));
    }

    fs::path dir;
    std::unique_ptr<browser> chromium;
};

TEST_F(Page, AsksForTheTokenOrALoginAndLetsAnAccountIn) {
    agent demo({"--demo"});
    write_menu({{"Front desk", demo.address()}});
    ASSERT_EQ(run("printf 'hunter22\\n' | " + bin_dir + "/kestro-web --accounts " + (dir / "accounts").string() +
                  " --add-account alice --role control 2>/dev/null"),
              0);
    web_process web(dir, {"--accounts", "accounts"});
    ASSERT_FALSE(web.token().empty()) << web.log();

    chromium->open(web.root() + "/");
    ASSERT_TRUE(chromium->find("#token")) << "the login page asks for the token";
    ASSERT_TRUE(chromium->find("#name") && chromium->find("#password")) << "and for a name and password";

    // A wrong password: still the login page, saying so.
    chromium->type_into(*chromium->find("#name"), "alice");
    chromium->type_into(*chromium->find("#password"), "wrong");
    chromium->click(*chromium->find("#login-button"));
    ASSERT_TRUE(eventually([&] { return chromium->find(".problem").has_value(); }, 10s))
        << chromium->run("return location.href + ' ' + document.body.innerHTML;").dump() << web.log();
    EXPECT_FALSE(chromium->run("return typeof kestro !== 'undefined' && !!document.getElementById('tiles-view');").get<bool>());

    chromium->type_into(*chromium->find("#name"), "alice");
    chromium->type_into(*chromium->find("#password"), "hunter22");
    chromium->click(*chromium->find("#login-button"));
    ASSERT_TRUE(eventually([&] { return chromium->run("return typeof kestro !== 'undefined' ? kestro.stations.length : 0;") == 1; }, 20s));
    EXPECT_EQ(chromium->run("return document.getElementById('account').textContent;"), "alice (may control)");
    // The session cookie is out of the page's reach.
    EXPECT_EQ(chromium->run("return document.cookie;"), "");
    EXPECT_NE(web.log().find("alice logged in (control)"), std::string::npos) << web.log();
}

TEST_F(Page, TilesChangeWhenTheDemoStationsScreenChanges) {
    agent demo({"--demo"});
    write_menu({{"Demo", demo.address()}, {"Nobody", "[00000000] [7F0000010001]"}});
    web_process web(dir, {"--interval", "0.2"});
    open_with_token(web);
    const std::string picture = "return document.querySelector('.tile canvas').toDataURL();";
    std::string first;
    ASSERT_TRUE(eventually([&] {
        first = chromium->run("return kestro.screens[0] ? document.querySelector('.tile canvas').toDataURL() : '';");
        return !first.empty();
    }, 20s));
    EXPECT_TRUE(eventually([&] { return chromium->run(picture).get<std::string>() != first; }, 20s))
        << "the demo's screen changes every second; its tile must follow";
    // The station that does not answer reads as silent on its tile.
    EXPECT_TRUE(eventually([&] {
        return chromium->run("return document.querySelectorAll('.tile .state')[1].textContent;").get<std::string>().starts_with("silent");
    }, 20s));
}

TEST_F(Page, TilesGoUnderTheirMenusHeadingsAndTheListSortsAndFilters) {
    agent demo({"--demo"});
    std::ofstream(dir / "kstmenu1.men") << "Front desk{" << demo.address() << "}\nLab{m lab.men}\n";
    std::ofstream(dir / "lab.men") << "Bench 2{[00000000] [7F0000010002]}\nBench 1{[00000000] [7F0000010001]}\n";
    web_process web(dir, {});
    open_with_token(web);
    const json headings = chromium->run("return [...document.querySelectorAll('#tiles-view h2')].map(h => h.textContent);");
    ASSERT_EQ(headings.size(), 2u) << headings.dump();
    EXPECT_NE(headings[1].get<std::string>().find("lab"), std::string::npos) << headings.dump();
    EXPECT_EQ(chromium->run("return document.querySelectorAll('#tiles-view .tile-grid')[1].children.length;"), 2);

    const std::string names = "return [...document.querySelectorAll('#station-table tbody tr td:first-child')].map(c => c.textContent);";
    chromium->press_keys("l");
    ASSERT_TRUE(eventually([&] { return chromium->run(names) == json::array({"Bench 1", "Bench 2", "Front desk"}); }, 10s))
        << chromium->run(names).dump() << " (by name)";
    chromium->click(*chromium->find("th[data-by='name']"));  // the same column again: the other way
    EXPECT_TRUE(eventually([&] { return chromium->run(names) == json::array({"Front desk", "Bench 2", "Bench 1"}); }, 10s))
        << chromium->run(names).dump();
    chromium->type_into(*chromium->find("#filter"), "BENCH");  // without regard to case
    EXPECT_TRUE(eventually([&] { return chromium->run(names) == json::array({"Bench 2", "Bench 1"}); }, 10s))
        << chromium->run(names).dump();
}

// Pearson's correlation of two same-sized pictures' brightness.
double correlation(const webtest::rgba_image& a, const webtest::rgba_image& b) {
    const std::size_t n = static_cast<std::size_t>(a.width) * a.height;
    std::vector<double> x(n), y(n);
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = a.pixels[4 * i] + a.pixels[4 * i + 1] + a.pixels[4 * i + 2];
        y[i] = b.pixels[4 * i] + b.pixels[4 * i + 1] + b.pixels[4 * i + 2];
        mx += x[i] / n, my += y[i] / n;
    }
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx), syy += (y[i] - my) * (y[i] - my);
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

// `image` shrunk to `width` x `height` by averaging.
webtest::rgba_image shrink(const webtest::rgba_image& image, int width, int height) {
    webtest::rgba_image out{width, height, std::vector<std::uint8_t>(4u * width * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int x0 = x * image.width / width, x1 = std::max(x0 + 1, (x + 1) * image.width / width);
            const int y0 = y * image.height / height, y1 = std::max(y0 + 1, (y + 1) * image.height / height);
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx) sum += image.at(sx, sy)[c];
                out.pixels[4u * (y * width + x) + c] = static_cast<std::uint8_t>(sum / ((x1 - x0) * (y1 - y0)));
            }
        }
    return out;
}

webtest::rgba_image crop(const webtest::rgba_image& image, int left, int top, int width, int height) {
    webtest::rgba_image out{width, height, std::vector<std::uint8_t>(4u * width * height)};
    for (int y = 0; y < height; ++y)
        std::copy_n(image.at(left, top + y), 4 * width, &out.pixels[4u * y * width]);
    return out;
}

TEST_F(Page, ScreenshotsShowTheStationsTextInTheVgaFont) {
    {
        std::ofstream screen(dir / "screen.txt");
        for (int row = 0; row < 25; ++row)
            screen << "KESTRO ROW " << (row < 10 ? "0" : "") << row << "  The quick brown fox jumps over the lazy dog 0123456789 #@%\n";
    }
    agent station({"--screen", (dir / "screen.txt").string()});
    write_menu({{"Text screen", station.address()}});
    web_process web(dir, {});
    open_with_token(web);
    ASSERT_TRUE(eventually([&] { return chromium->run("return !!kestro.screens[0];").get<bool>(); }, 20s));

    // The server's own picture of the screen, drawn by kestro-watch's raster with the PSF font.
    const auto png = webtest::http({"GET", web.root() + "/screen.png?station=0", "", {session_cookie(web)}, false});
    ASSERT_EQ(png.status, 200) << png.body;
    EXPECT_NE(png.header("content-disposition").find(".png"), std::string::npos);
    const auto expected = webtest::decode_png(png.body);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->width, 640);
    ASSERT_EQ(expected->height, 400);
    int lit = 0;  // the glyphs' pixels: the text is there to be read
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 640; ++x) lit += expected->at(x, y)[0] > 128;
    EXPECT_GT(lit, 200);

    // The overview: the tile, scaled down, looks like the screen scaled down.
    const json tile = rect_of(".tile canvas");
    const std::string overview_png = chromium->screenshot_png();
    if (const char* keep = std::getenv("KESTRO_KEEP_SHOTS")) std::ofstream(std::string(keep) + "/overview.png") << overview_png;
    auto shot = webtest::decode_png(overview_png);
    ASSERT_TRUE(shot);
    // Compared cell by cell (each the average of its pixels), whatever filter scaled it down:
    // where the screen has letters and where it has blanks, the tile must agree.
    const double r = correlation(shrink(crop(*shot, tile[0], tile[1], tile[2], tile[3]), 80, 25), shrink(*expected, 80, 25));
    EXPECT_GT(r, 0.7) << "the tile shows the station's screen";

    // The full view: the PC's own resolution, pixel for pixel the server's picture (the
    // cursor, drawn over the canvas, aside).
    open_full_view_of_first();
    const json canvas = rect_of("#full-screen");
    EXPECT_EQ(canvas[2], 640);
    EXPECT_EQ(canvas[3], 400);
    shot = webtest::decode_png(chromium->screenshot_png());
    ASSERT_TRUE(shot);
    const json cursor = chromium->run("const c = document.getElementById('cursor'); if (c.hidden) return null;"
                                      "const r = c.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];");
    int differing = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const int sx = canvas[0].get<int>() + x, sy = canvas[1].get<int>() + y;
            if (!cursor.is_null() && sx >= cursor[0].get<double>() && sx < cursor[2].get<double>() &&
                sy >= cursor[1].get<double>() && sy < cursor[3].get<double>())
                continue;
            const auto* a = shot->at(sx, sy);
            const auto* b = expected->at(x, y);
            differing += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
    EXPECT_EQ(differing, 0) << "pixels of the full view that differ from the VGA font's picture";
}

TEST_F(Page, AGraphicsScreenIsShownAsItsPicture) {
    {
        // 640x480 in two colours: stripes, a box and a diagonal, so that any shift shows.
        std::ofstream pbm(dir / "picture.pbm", std::ios::binary);
        pbm << "P4\n640 480\n";
        for (int y = 0; y < 480; ++y)
            for (int xb = 0; xb < 80; ++xb) {
                std::uint8_t b = (y / 8) % 2 ? 0xF0 : 0x00;
                if (y > 100 && y < 200 && xb > 10 && xb < 30) b = 0xFF;
                if (xb == y / 6) b |= static_cast<std::uint8_t>(0x80 >> (y % 8));
                pbm << static_cast<char>(b);
            }
    }
    agent station({"--screen", (dir / "picture.pbm").string()});
    write_menu({{"Picture", station.address()}});
    web_process web(dir, {});
    open_with_token(web);
    open_full_view_of_first();
    ASSERT_TRUE(eventually([&] { return chromium->run("return kestro.screens[0].kind;") == "graphics"; }, 20s));
    const auto png = webtest::http({"GET", web.root() + "/screen.png?station=0", "", {session_cookie(web)}, false});
    const auto expected = webtest::decode_png(png.body);
    ASSERT_TRUE(expected) << png.status << " " << png.body.substr(0, 200);
    ASSERT_EQ(expected->width, 640);
    ASSERT_EQ(expected->height, 480);
    const json canvas = rect_of("#full-screen");
    ASSERT_EQ(canvas[2], 640);
    ASSERT_EQ(canvas[3], 480);
    const auto shot = webtest::decode_png(chromium->screenshot_png());
    ASSERT_TRUE(shot);
    ASSERT_GE(shot->height, canvas[1].get<int>() + 480) << "the window shows the whole picture";
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const auto* a = shot->at(canvas[0].get<int>() + x, canvas[1].get<int>() + y);
            const auto* b = expected->at(x, y);
            differing += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
    EXPECT_EQ(differing, 0) << "pixels of the full view that differ from the station's picture";
}

TEST_F(Page, EchoOkTypedInTheFullViewOfAShellStationShowsOk) {
    const auto shell = shell_station_for_sessions();
    write_menu({{"Shell", shell->address()}});
    web_process web(dir, {}, session_environment());
    open_with_token(web);
    open_full_view_of_first();
    chromium->click(*chromium->find("#take-control"));
    ASSERT_TRUE(eventually([&] { return chromium->run("return inControl();").get<bool>(); }, 20s)) << web.log();
    EXPECT_FALSE(chromium->run("return document.getElementById('in-control-bar').hidden;").get<bool>())
        << "the page shows that keys go to the station";
    chromium->press_keys("echo ok\uE007");
    EXPECT_TRUE(eventually([&] { return page_shows_line(0, "ok"); }, 20s)) << web.log();
    // Control given back with Ctrl+]: keys no longer go.
    chromium->press_chord("\uE009", "]");
    EXPECT_TRUE(eventually([&] { return !chromium->run("return inControl();").get<bool>(); }, 20s));
    const std::string log = web.log();
    EXPECT_NE(log.find("token took control: Shell"), std::string::npos) << log;
    EXPECT_NE(log.find("token gave back control (8 keys typed): Shell"), std::string::npos) << log;
    EXPECT_EQ(log.find("echo"), std::string::npos) << "what is typed never goes to the log";
    // Through a secure session with the server's identity: the station's key is now known.
    std::ifstream known(dir / "known");
    std::string line;
    std::getline(known, line);
    EXPECT_NE(line.find(shell->address().substr(12, 12)), std::string::npos) << line;
}

TEST_F(Page, MarkedStationsAreRebootedAfterAConfirmationNamingHowMany) {
    const std::string identity = (dir / "console.id").string();
    ASSERT_EQ(run("KESTRO_IDENTITY=" + identity + " " + bin_dir + "/kestro-watch --new-identity >/dev/null 2>&1"), 0);
    {
        std::ifstream pub(identity + ".pub");
        std::string line;
        std::getline(pub, line);
        std::ofstream(dir / "consoles") << line << "\n";
    }
    auto station = [&](const std::string& name) {
        return std::make_unique<agent>(std::vector<std::string>{
            "--station-key", (dir / (name + ".key")).string(), "--authorised-consoles", (dir / "consoles").string(),
            "--control", "--reboot-command", "touch " + (dir / (name + ".rebooted")).string(), "--demo"});
    };
    const auto a = station("a"), b = station("b"), c = station("c");
    write_menu({{"A", a->address()}, {"B", b->address()}, {"C", c->address()}});
    web_process web(dir, {}, session_environment());
    open_with_token(web);
    chromium->click(*chromium->find(".tile[data-station='0'] .mark"));
    chromium->click(*chromium->find(".tile[data-station='2'] .mark"));
    EXPECT_EQ(chromium->run("return document.getElementById('mark-count').textContent;"), "2");
    // Dismissed first: nothing happens.
    chromium->click(*chromium->find("#reboot-marked"));
    EXPECT_EQ(chromium->dialog_text(), "Reboot 2 stations?");
    chromium->answer_dialog(false);
    chromium->click(*chromium->find("#reboot-marked"));
    chromium->answer_dialog(true);
    EXPECT_TRUE(eventually([&] { return fs::exists(dir / "a.rebooted") && fs::exists(dir / "c.rebooted"); }, 20s))
        << web.log();
    EXPECT_FALSE(fs::exists(dir / "b.rebooted")) << "only the marked stations";
    EXPECT_NE(web.log().find("token asked a reboot: A"), std::string::npos) << web.log();
    EXPECT_NE(web.log().find("token asked a reboot: C"), std::string::npos) << web.log();
}

TEST_F(Page, MarkedStationsAreLockedWrittenToAndUnlockedAfterOneQuestionNamingHowMany) {
    const std::string identity = (dir / "console.id").string();
    ASSERT_EQ(run("KESTRO_IDENTITY=" + identity + " " + bin_dir + "/kestro-watch --new-identity >/dev/null 2>&1"), 0);
    {
        std::ifstream pub(identity + ".pub");
        std::string line;
        std::getline(pub, line);
        std::ofstream(dir / "consoles") << line << "\n";
    }
    auto station = [&](const std::string& name) {
        return std::make_unique<agent>(std::vector<std::string>{"--station-key", (dir / (name + ".key")).string(),
                                                                "--authorised-consoles", (dir / "consoles").string(), "--demo"});
    };
    const auto a = station("a"), b = station("b");
    write_menu({{"A", a->address()}, {"B", b->address()}});
    web_process web(dir, {}, session_environment());
    open_with_token(web);
    const auto state_of = [&](int i) {
        return chromium->run("return document.querySelector(\".tile[data-station='" + std::to_string(i) + "'] .state\").textContent;")
            .get<std::string>();
    };
    ASSERT_TRUE(eventually([&] { return state_of(0) == "answering" && state_of(1) == "answering"; }, 20s));
    chromium->click(*chromium->find(".tile[data-station='0'] .mark"));
    chromium->click(*chromium->find(".tile[data-station='1'] .mark"));
    chromium->click(*chromium->find("#lock-marked"));
    EXPECT_EQ(chromium->dialog_text(), "Lock 2 stations?");
    chromium->answer_dialog(true);
    EXPECT_TRUE(eventually([&] { return state_of(0) == "answering, locked" && state_of(1) == "answering, locked"; }, 20s))
        << web.log();
    chromium->click(*chromium->find("#message-marked"));
    EXPECT_EQ(chromium->dialog_text(), "Message to 2 stations (empty: withdraw the message shown)");
    chromium->answer_prompt("Back in five minutes");
    EXPECT_TRUE(eventually([&] {
        return chromium->run("return document.getElementById('message').textContent;").get<std::string>().find(
                   "message taken: it shows once the station is unlocked") != std::string::npos;
    }, 20s));
    chromium->click(*chromium->find("#unlock-marked"));
    chromium->answer_dialog(true);
    EXPECT_TRUE(eventually([&] { return state_of(0) == "answering" && state_of(1) == "answering"; }, 20s)) << web.log();
    for (const char* line : {"token asked lock: A", "token asked lock: B", "token asked message: A", "token asked unlock: B"})
        EXPECT_NE(web.log().find(line), std::string::npos) << line << "\n" << web.log();
}

TEST_F(Page, AViewOnlyAccountCannotType) {
    const auto shell = shell_station_for_sessions();
    write_menu({{"Shell", shell->address()}});
    ASSERT_EQ(run("printf 'watcher1\\n' | " + bin_dir + "/kestro-web --accounts " + (dir / "accounts").string() +
                  " --add-account bob 2>/dev/null"),
              0);
    web_process web(dir, {"--accounts", "accounts"}, session_environment());
    chromium->open(web.root() + "/");
    chromium->type_into(*chromium->find("#name"), "bob");
    chromium->type_into(*chromium->find("#password"), "watcher1");
    chromium->click(*chromium->find("#login-button"));
    ASSERT_TRUE(eventually([&] { return chromium->run("return typeof kestro !== 'undefined' ? kestro.stations.length : 0;") == 1; }, 20s));
    open_full_view_of_first();
    EXPECT_TRUE(chromium->run("return document.getElementById('take-control').hidden;").get<bool>());
    // Past the page: the messages sent by hand are refused all the same.
    chromium->run("kestro.socket.send(JSON.stringify({t: 'take', i: 0}));"
                  "kestro.socket.send(JSON.stringify({t: 'keys', i: 0, keys: [{name: 'x', text: true}]}));"
                  "kestro.socket.send(JSON.stringify({t: 'command', c: 'lock', i: [0]}));");
    EXPECT_TRUE(eventually([&] {
        return chromium->run("return document.getElementById('message').textContent;").get<std::string>().find("watch only") !=
               std::string::npos;
    }, 10s));
    chromium->press_keys("echo typed\uE007");
    EXPECT_FALSE(chromium->run("return inControl();").get<bool>());
    const auto metrics = webtest::http({"GET", web.root() + "/metrics", "", {"Authorization: Bearer " + web.token()}, false});
    EXPECT_NE(metrics.body.find("kestro_station_in_control{name=\"Shell\""), std::string::npos);
    EXPECT_EQ(metrics.body.find("kestro_station_in_control{name=\"Shell\",menu=\"kstmenu1.men\",network=\"00000000\",node=\"" +
                                shell->address().substr(12, 12) + "\"} 1"),
              std::string::npos);
    for (const std::string& row : page_rows(0)) EXPECT_EQ(row.find("typed"), std::string::npos) << row;
    EXPECT_NE(web.log().find("bob (view only) was refused \"take\""), std::string::npos) << web.log();
    EXPECT_NE(web.log().find("bob (view only) was refused \"command\""), std::string::npos) << web.log();
}

}  // namespace
