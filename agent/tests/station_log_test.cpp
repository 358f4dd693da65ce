// The agent's log about other stations: one line a second for each station and kind, and a
// fixed number a second for the whole agent however many stations send, with a count of what
// was left out.
#include "agent/station_log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Standard error into a file while it lives; what was written.
class captured_errors {
public:
    captured_errors() : path_(testing::TempDir() + "/station-log-" + std::to_string(::getpid())) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        std::FILE* f = std::fopen(path_.c_str(), "w");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    ~captured_errors() { restore(); }
    std::string text() {
        restore();
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

int lines_of(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(StationLog, AFloodFromManySourcesWritesAFixedNumberOfLinesASecondAndCountsTheRest) {
    agent::station_log log;
    captured_errors errors;
    for (int i = 0; i < 100000; ++i) {
        ipx::node_address node{0x7F, 0, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(i), 1};
        log.record(1, {}, node, "refused " + std::to_string(i), std::chrono::microseconds(i * 10));  // 1 s in all
    }
    log.record(1, {}, {1, 2, 3, 4, 5, 6}, "after the flood", 2s);
    const std::string text = errors.text();
    EXPECT_LE(lines_of(text), 2 * static_cast<int>(agent::station_log::lines_per_second) + 1) << text.substr(0, 500);
    EXPECT_NE(text.find("after the flood ["), std::string::npos) << "the next line says what was left out";
    EXPECT_NE(text.find("lines about other packets left out"), std::string::npos);
}

TEST(StationLog, OneStationGetsALineASecondForEachKind) {
    agent::station_log log;
    captured_errors errors;
    const ipx::node_address node{0x7F, 0, 0, 1, 0x9C, 0x40};
    for (int ms = 0; ms < 2500; ms += 10) log.record(1, {}, node, "refused", std::chrono::milliseconds(ms));
    log.record(2, {}, node, "another kind", 2500ms);
    const std::string text = errors.text();
    EXPECT_EQ(lines_of(text), 4) << text;  // at 0, 1 and 2 s, and the other kind
    EXPECT_NE(text.find("(and 99 more since the last line)"), std::string::npos) << text;
}

}  // namespace
