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
}  // namespace
