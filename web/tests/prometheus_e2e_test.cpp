// A real Prometheus (Debian's) scrapes the real kestro-web's /metrics with the token as its
// Bearer credential, and its query API tells a silent station from one that answers; the
// alerting rules shipped for it load in Prometheus and fire for the silent station.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/agent_process.hpp"
#include "tests/support/eventually.hpp"
#include "web/tests/web_process.hpp"
#include "web/tests/webdriver.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string bin_dir = KESTRO_BIN_DIR;

class prometheus_process {
public:
    prometheus_process(const fs::path& dir, int port) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int log = ::open((dir / "prometheus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, 1), ::dup2(log, 2);
            const std::string config = "--config.file=" + (dir / "prometheus.yml").string();
            const std::string storage = "--storage.tsdb.path=" + (dir / "data").string();
            const std::string listen = "--web.listen-address=127.0.0.1:" + std::to_string(port);
            ::execlp("prometheus", "prometheus", config.c_str(), storage.c_str(), listen.c_str(), "--log.level=warn",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~prometheus_process() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// The series a PromQL query returns, as label sets.
std::vector<json> query(int port, const std::string& promql) {
    std::string q;
    for (unsigned char c : promql) {
        char b[4];
        std::snprintf(b, sizeof b, "%%%02X", c);
        q += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(b);
    }
    const auto r = webtest::http({"GET", "http://127.0.0.1:" + std::to_string(port) + "/api/v1/query?query=" + q, "", {}, false});
    const json answer = json::parse(r.body, nullptr, false);
    std::vector<json> series;
    if (answer.is_discarded() || answer.value("status", "") != "success") return series;
    for (const json& s : answer["data"]["result"]) series.push_back(s["metric"]);
    return series;
}

TEST(Prometheus, ScrapesTheMetricsAndFindsTheSilentStationDown) {
    const fs::path dir = fs::temp_directory_path() / ("kestro-web-prometheus-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    testsupport::agent_process demo({bin_dir + "/kestro-agent", "--port", "0", "--demo"});
    std::ofstream(dir / "kstmenu1.men") << "Front desk{" << demo.first_line() << "}\nBack office{[00000000] [7F0000010001]}\n";
    std::ofstream(dir / "token") << "prometheus-scrapes-with-this-token\n";
    ::chmod((dir / "token").c_str(), 0600);
    webtest::web_process web(dir, {"--token-file", "token", "--interval", "0.5"});
    ASSERT_EQ(web.token(), "prometheus-scrapes-with-this-token") << web.log();

    const int port = webtest::free_tcp_port();
    std::ofstream(dir / "prometheus.yml") << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                          << "rule_files: ['" << (dir / "rules.yml").string() << "']\n"
                                          << "scrape_configs:\n  - job_name: kestro\n"
                                          << "    authorization:\n      credentials_file: " << (dir / "token").string() << "\n"
                                          << "    static_configs:\n      - targets: ['" << web.root().substr(7) << "']\n";
    // The shipped rules, with no wait before firing.
    {
        std::ifstream in(fs::path(KESTRO_SOURCE_DIR) / "web/prometheus/kestro-rules.yml");
        std::ofstream out(dir / "rules.yml");
        for (std::string line; std::getline(in, line);) out << (line.find("for: 2m") != std::string::npos ? "        for: 0s" : line) << "\n";
    }
    prometheus_process prometheus(dir, port);

    std::vector<json> down;
    ASSERT_TRUE(testsupport::eventually([&] { return !(down = query(port, "kestro_station_up == 0")).empty(); }, 60s))
        << "Prometheus never scraped a silent station";
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0]["name"], "Back office");
    EXPECT_EQ(down[0]["menu"], "kstmenu1.men");
    EXPECT_EQ(down[0]["node"], "7F0000010001");
    EXPECT_TRUE(testsupport::eventually([&] { return query(port, "kestro_station_up == 1").size() == 1; }, 30s));
    const auto state = query(port, "kestro_station_state{state=\"silent\"} == 1");
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0]["name"], "Back office");
    EXPECT_EQ(query(port, "kestro_poller_replies_total > 0").size(), 1u) << "the poller's own counters";
    std::vector<json> alerts;
    EXPECT_TRUE(testsupport::eventually([&] { return !(alerts = query(port, "ALERTS{alertname=\"KestroStationSilent\"}")).empty(); }, 30s));
    if (!alerts.empty()) {
        EXPECT_EQ(alerts[0]["name"], "Back office");
    }
    fs::remove_all(dir);
}

}  // namespace
