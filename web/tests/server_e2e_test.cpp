// The real kestro-web over HTTP and WebSocket, as scripts, scrapers and hostile pages meet it:
// the address line, requests without the token or a session, the feed's handshake checks,
// oversized, binary, unknown and malformed messages (each refused with its status, the server
// serving on), HTTPS with a given certificate, and accounts added while it runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"
#include "tests/support/eventually.hpp"
#include "web/tests/web_process.hpp"
#include "web/tests/webdriver.hpp"
#include "web/tests/websocket_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using webtest::http;
using webtest::web_process;
using webtest::websocket_client;

const std::string bin_dir = KESTRO_BIN_DIR;

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-web-server-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        agent = std::make_unique<testsupport::agent_process>(
            std::vector<std::string>{bin_dir + "/kestro-agent", "--port", "0", "--demo"});
        std::ofstream(dir / "kstmenu1.men") << "Demo{" << agent->first_line() << "}\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    static int port_of(const web_process& web) { return std::stoi(web.root().substr(web.root().rfind(':') + 1)); }

    static std::string cookie_of(const web_process& web) {
        const auto r = http({"POST", web.root() + "/login", "token=" + web.token(), {}, false});
        const std::string c = r.header("set-cookie");
        return "Cookie: " + c.substr(0, c.find(';'));
    }

    // A feed connection as the page opens it: the session cookie and the page's own origin.
    static std::unique_ptr<websocket_client> feed(const web_process& web) {
        auto ws = std::make_unique<websocket_client>();
        EXPECT_EQ(ws->connect(port_of(web), "/feed", {cookie_of(web), "Origin: " + web.root()}), 101) << ws->answer();
        return ws;
    }

    fs::path dir;
    std::unique_ptr<testsupport::agent_process> agent;
};

TEST_F(Server, PrintsTheAddressWithTheTokenFirstAndServesMetricsToTheBearer) {
    web_process web(dir, {});
    EXPECT_TRUE(std::regex_match(web.address(), std::regex(R"(http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{64})")))
        << web.address();
    const auto metrics = http({"GET", web.root() + "/metrics", "", {"Authorization: Bearer " + web.token()}, false});
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.header("content-type").find("version=0.0.4"), std::string::npos);
    EXPECT_TRUE(testsupport::eventually([&] {
        return http({"GET", web.root() + "/metrics", "", {"Authorization: Bearer " + web.token()}, false})
                   .body.find("kestro_station_up{name=\"Demo\",menu=\"kstmenu1.men\"") != std::string::npos;
    }));
    EXPECT_EQ(web.stop(), 0) << "SIGTERM ends it cleanly";
}

TEST_F(Server, RefusesRequestsWithoutTheTokenOrASession) {
    web_process web(dir, {});
    const std::string r = web.root();
    struct refusal {
        std::string method, path, body;
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {"GET", "/", "", {}, 401},
        {"GET", "/?token=0123456789abcdef", "", {}, 401},
        {"GET", "/metrics", "", {}, 401},
        {"GET", "/metrics", "", {"Authorization: Bearer wrong"}, 401},
        {"GET", "/metrics", "", {"Authorization: Basic " + web.token()}, 401},
        {"GET", "/screen.png?station=0", "", {}, 401},
        {"GET", "/", "", {"Cookie: kestro_session=" + web.token()}, 401},  // the token is no session id
        {"POST", "/login", "token=wrong", {}, 401},
        {"POST", "/login", "token=" + web.token(), {"Origin: http://elsewhere.example"}, 403},
        {"POST", "/login", std::string(20000, 'x'), {}, 413},
        {"GET", "/login", "", {}, 405},
        {"GET", "/no-such-page", "", {}, 404},
    };
    for (const auto& c : cases) {
        const auto answer = http({c.method, r + c.path, c.body, c.headers, false});
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << ": " << answer.body;
    }
    const auto metrics = http({"GET", r + "/metrics", "", {}, false});
    EXPECT_NE(metrics.header("www-authenticate").find("Bearer"), std::string::npos);
    // The login page is what a browser without a session sees: it asks for the token.
    EXPECT_NE(http({"GET", r + "/", "", {}, false}).body.find("name=\"token\""), std::string::npos);
}

TEST_F(Server, TheTokenOpensASessionWhoseCookieScriptsAndOtherSitesCannotUse) {
    web_process web(dir, {});
    const auto opened = http({"GET", web.address(), "", {}, false});
    EXPECT_EQ(opened.status, 303);
    EXPECT_EQ(opened.header("location"), "/") << "the token leaves the address bar";
    const std::string cookie = opened.header("set-cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP: a Secure cookie would never come back";
    const std::string session = "Cookie: " + cookie.substr(0, cookie.find(';'));
    EXPECT_EQ(http({"GET", web.root() + "/", "", {session}, false}).status, 200);
    EXPECT_EQ(http({"GET", web.root() + "/metrics", "", {session}, false}).status, 200);
    // Logged out, the cookie is worth nothing.
    EXPECT_EQ(http({"POST", web.root() + "/logout", "", {session, "Origin: " + web.root()}, false}).status, 303);
    EXPECT_EQ(http({"GET", web.root() + "/", "", {session}, false}).status, 401);
}

TEST_F(Server, TheFeedIsOnlyForThisServersPageWithASession) {
    web_process web(dir, {});
    const std::string session = cookie_of(web);
    struct handshake {
        const char* what;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"no session", {"Origin: " + web.root()}, 401},
        {"no origin", {session}, 403},
        {"another site", {session, "Origin: http://elsewhere.example"}, 403},
        {"another port", {session, "Origin: http://127.0.0.1:1"}, 403},
        {"this page", {session, "Origin: " + web.root()}, 101},
    };
    for (const auto& c : cases) {
        websocket_client ws;
        EXPECT_EQ(ws.connect(port_of(web), "/feed", c.headers), c.status) << c.what << ": " << ws.answer();
    }
}

TEST_F(Server, RefusesBadMessagesWithAStatusAndServesOn) {
    web_process web(dir, {});
    struct bad {
        const char* what;
        bool binary;
        std::string message;
        int close;
    } cases[] = {
        {"oversized", false, "{\"t\":\"hello\",\"pad\":\"" + std::string(40000, 'x') + "\"}", 1009},
        {"binary", true, "\x01\x02", 1003},
        {"not JSON", false, "hello", 1003},
        {"unknown", false, R"({"t":"format-disk"})", 1003},
        {"no kind", false, R"({"tiles":[0]})", 1003},
        {"station out of range", false, R"({"t":"want","tiles":[5]})", 1008},
        {"negative station", false, R"({"t":"want","tiles":[-1]})", 1008},
        {"unknown column", false, R"({"t":"order","by":"colour"})", 1008},
        {"unknown command", false, R"({"t":"command","c":"format","i":[0]})", 1008},
        {"command without stations", false, R"({"t":"command","c":"lock","i":[]})", 1008},
        {"command text not text", false, R"({"t":"command","c":"message","i":[0],"text":7})", 1008},
    };
    for (const auto& c : cases) {
        auto ws = feed(web);
        if (c.binary) ws->send_binary(c.message);
        else ws->send_text(c.message);
        const auto closed = ws->receive_close();
        ASSERT_TRUE(closed) << c.what << web.log();
        EXPECT_EQ(closed->close_code(), c.close) << c.what << ": " << closed->payload.substr(2);
        EXPECT_GT(closed->payload.size(), 2u) << c.what << ": a reason comes with the code";
    }
    // Nothing broke: a new page is greeted and fed.
    auto ws = feed(web);
    ws->send_text(R"({"t":"hello"})");
    const auto hello = ws->receive_text_with("\"t\":\"hello\"");
    ASSERT_TRUE(hello);
    EXPECT_NE(hello->find("\"name\":\"Demo\""), std::string::npos);
    ws->send_text(R"({"t":"want","tiles":[0],"full":null})");
    EXPECT_TRUE(ws->receive_text_with("\"screens\"")) << "the wanted screen comes";
    EXPECT_EQ(http({"GET", web.root() + "/metrics", "", {"Authorization: Bearer " + web.token()}, false}).status, 200);
}

TEST_F(Server, ControlWithoutAnIdentityIsRefusedInWords) {
    web_process web(dir, {});
    for (const char* message : {R"({"t":"take","i":0})", R"({"t":"reboot","i":[0]})", R"({"t":"command","c":"lock","i":[0]})"}) {
        auto ws = feed(web);
        ws->send_text(R"({"t":"hello"})");
        ws->send_text(message);
        const auto said = ws->receive_text_with("\"t\":\"say\"");
        ASSERT_TRUE(said) << message;
        EXPECT_NE(said->find("identity"), std::string::npos) << *said;
    }
    EXPECT_EQ(web.log().find("asked a reboot"), std::string::npos) << "nothing was asked of the station";
    EXPECT_EQ(web.log().find("asked lock"), std::string::npos) << "nothing was asked of the station";
    // Waking needs no session: a station whose hardware address nobody knows is said so.
    auto ws = feed(web);
    ws->send_text(R"({"t":"hello"})");
    ws->send_text(R"({"t":"command","c":"wake","i":[0]})");
    const auto said = ws->receive_text_with("no hardware address known");
    EXPECT_TRUE(said) << web.log();
    EXPECT_NE(web.log().find("token asked wake: Demo"), std::string::npos) << web.log();
}

TEST_F(Server, OnlyWhatChangedIsSentAfterTheFirstScreen) {
    web_process web(dir, {"--interval", "0.2"});
    auto ws = feed(web);
    ws->send_text(R"({"t":"hello"})");
    ws->send_text(R"({"t":"want","tiles":[0],"full":null})");
    const auto first = ws->receive_text_with("\"screens\"");
    ASSERT_TRUE(first);
    EXPECT_NE(first->find("\"bytes\""), std::string::npos) << "the first copy is whole";
    // The demo changes its clock line every second: what follows are runs of bytes.
    const auto next = ws->receive_text_with("\"screens\"");
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("\"runs\""), std::string::npos) << next->substr(0, 300);
    EXPECT_LT(next->size(), first->size() / 4);
}

TEST_F(Server, ServesHttpsWithTheGivenCertificate) {
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
                           (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null")
                              .c_str()),
              0);
    web_process web(dir, {"--tls-cert", "cert.pem", "--tls-key", "key.pem"});
    ASSERT_TRUE(web.address().starts_with("https://127.0.0.1:")) << web.address() << web.log();
    const auto opened = http({"GET", web.address(), "", {}, true});
    EXPECT_EQ(opened.status, 303) << opened.body;
    EXPECT_NE(opened.header("set-cookie").find("Secure"), std::string::npos) << "over HTTPS the cookie is Secure";
    std::string plain = web.root();
    plain.replace(0, 5, "http");
    EXPECT_NE(http({"GET", plain + "/", "", {}, false}).status, 401) << "no page in clear on the HTTPS port";
}

TEST_F(Server, AnAccountAddedWhileItRunsCanLogIn) {
    web_process web(dir, {"--accounts", "accounts"});
    const auto login = [&](const std::string& password) {
        return http({"POST", web.root() + "/login", "name=carol&password=" + password, {}, false}).status;
    };
    EXPECT_EQ(login("s3cret%21"), 401);
    ASSERT_EQ(std::system(("printf 's3cret!\\n' | " + bin_dir + "/kestro-web --accounts " + (dir / "accounts").string() +
                           " --add-account carol 2>/dev/null")
                              .c_str()),
              0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "accounts").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(dir / "accounts");
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(line.starts_with("carol:view:$argon2id$")) << line;
    EXPECT_EQ(line.find("s3cret"), std::string::npos);
    EXPECT_EQ(login("s3cret%21"), 303) << "form-encoded: %21 is !";
    EXPECT_EQ(login("s3cret"), 401);
}

}  // namespace

TEST_F(Server, ABurstOfWrongPasswordsIsSlowedAndTheRightOneStillWorksAfterTheDelay) {
    ASSERT_EQ(std::system(("printf 'Right-Horse-9\\n' | " + bin_dir + "/kestro-web --accounts " +
                           (dir / "accounts").string() + " --add-account carol 2>/dev/null")
                              .c_str()),
              0);
    web_process web(dir, {"--accounts", "accounts"});
    const auto login = [&](const std::string& name, const std::string& password) {
        return http({"POST", web.root() + "/login", "name=" + name + "&password=" + password, {}, false});
    };
    const auto no_account = login("nobody", "Guess-1"), wrong = login("carol", "Guess-2");
    EXPECT_EQ(no_account.status, 401);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(no_account.body, wrong.body) << "the answer does not tell a wrong name from a wrong password";

    // Back to back, as a guesser sends them: a few are checked, then the client must wait, and
    // waiting longer the more it fails (so the burst is slowed however loaded the machine is).
    int checked = 2;
    webtest::http_reply slowed;
    for (int i = 0; i < 30 && slowed.status != 429; ++i) {
        const auto r = login("carol", "Guess-" + std::to_string(i + 3));
        if (r.status == 401) ++checked;
        else slowed = r;
    }
    ASSERT_EQ(slowed.status, 429) << "never slowed";
    EXPECT_GE(checked, 5) << "five failures are free";
    const int retry_after = std::stoi("0" + slowed.header("retry-after"));
    EXPECT_GE(retry_after, 1);
    EXPECT_LE(retry_after, 300);
    EXPECT_NE(slowed.body.find("try again in"), std::string::npos);

    EXPECT_TRUE(testsupport::eventually([&] { return login("carol", "Right-Horse-9").status == 303; }, 60s, 250ms))
        << "the right password works once the delay is over";
    const std::string log = web.log();
    EXPECT_NE(log.find("sign-in refused from 127.0.0.1: wrong password for account carol"), std::string::npos) << log;
    EXPECT_NE(log.find("sign-in refused from 127.0.0.1: not an account"), std::string::npos);
    EXPECT_NE(log.find("s still to wait after failed sign-ins"), std::string::npos);
    EXPECT_NE(log.find("carol logged in"), std::string::npos);
    EXPECT_EQ(log.find("Guess-"), std::string::npos) << "no password, and no name that is not an account, is logged";
    EXPECT_EQ(log.find("nobody"), std::string::npos);
}
