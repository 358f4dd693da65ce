// Sign-ins under attack, piece by piece: the delays failed sign-ins earn per client and per
// name (on a clock the test moves), the client's key, the log that a flood cannot fill, and
// the password checks that run beside the loop while it serves on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "pc/host.hpp"
#include "web/bounded_log.hpp"
#include "web/password_checks.hpp"
#include "web/sign_in_limits.hpp"

namespace {

using namespace std::chrono_literals;
using web::sign_in_limits;
using clock_type = sign_in_limits::clock;

const clock_type::time_point start{std::chrono::hours(1000)};

TEST(SignInLimits, FailuresPastTheFreeOnesDoubleTheWaitUpToTheCap) {
    sign_in_limits limits;
    const struct {
        int failures;
        clock_type::duration wait;
    } table[] = {{1, 0s}, {4, 0s}, {5, 1s}, {6, 2s}, {7, 4s}, {10, 32s}, {13, 256s}, {14, 300s}, {40, 300s}};
    int done = 0;
    for (const auto& row : table) {
        for (; done < row.failures; ++done) limits.attempt("192.0.2.7", "", start);
        EXPECT_EQ(limits.wait("192.0.2.7", "", start), row.wait) << row.failures << " failures";
    }
    EXPECT_EQ(limits.wait("192.0.2.7", "", start + 299s), 1s) << "the wait runs out";
    EXPECT_EQ(limits.wait("192.0.2.8", "", start), 0s) << "another client is not slowed";
    EXPECT_EQ(limits.wait("192.0.2.7", "", start + 15min), 0s) << "forgotten after 15 minutes";
    limits.attempt("192.0.2.7", "", start + 15min);
    EXPECT_EQ(limits.wait("192.0.2.7", "", start + 15min), 0s) << "and counted from the start again";
}

TEST(SignInLimits, AnAccountTriedFromManyClientsIsSlowedForEveryone) {
    sign_in_limits limits;
    for (int i = 0; i < 10; ++i) limits.attempt("198.51.100." + std::to_string(i), "carol", start);
    EXPECT_EQ(limits.wait("203.0.113.1", "carol", start), 1s) << "a fresh client waits for carol";
    EXPECT_EQ(limits.wait("203.0.113.1", "dave", start), 0s) << "but not for another name";
    for (int i = 0; i < 20; ++i) limits.attempt("198.51.100.1" + std::to_string(i), "carol", start);
    EXPECT_EQ(limits.wait("203.0.113.1", "carol", start), 60s) << "an account waits a minute at most";
}

TEST(SignInLimits, ASuccessClearsTheAccountAndTakesBackOnlyItsOwnAttempt) {
    sign_in_limits limits;
    for (int i = 0; i < 4; ++i) limits.attempt("192.0.2.7", "bob", start);
    limits.attempt("192.0.2.7", "carol", start);  // counted while it is checked
    EXPECT_EQ(limits.wait("192.0.2.7", "", start), 1s) << "attempts count before their result is in";
    limits.succeeded("192.0.2.7", "carol");
    EXPECT_EQ(limits.wait("192.0.2.7", "", start), 0s);
    limits.attempt("192.0.2.7", "bob", start);
    EXPECT_EQ(limits.wait("192.0.2.7", "bob", start), 1s)
        << "signing in to one account does not clear the client's failures on another";
}

TEST(FailureTable, StaysWithinItsSizeDroppingTheForgottenThenTheOldest) {
    web::failure_table table({0, 1min, 1min, 15min}, 3);
    table.failed("a", start);
    table.failed("b", start + 1s);
    table.failed("c", start + 2s);
    table.failed("d", start + 3s);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.wait("a", start + 3s), 0s) << "the oldest went";
    EXPECT_GT(table.wait("b", start + 3s), 0s);
    table.failed("e", start + 15min + 2s);  // b and c are forgotten by now, d is not
    EXPECT_EQ(table.size(), 2u);
}

TEST(ClientKey, IsTheAddressOrItsSlash64) {
    const struct {
        const char* peer;
        const char* key;
    } table[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"", ""},
    };
    for (const auto& row : table) EXPECT_EQ(web::client_key(row.peer), row.key) << row.peer;
}

TEST(BoundedLog, WritesTwentyLinesAMinuteAndSaysHowManyItLeftOut) {
    std::vector<std::string> lines;
    web::bounded_log log([&](std::string_view l) { lines.emplace_back(l); }, 20);
    for (int i = 0; i < 25; ++i) log.record("refused " + std::to_string(i), start + std::chrono::seconds(i));
    ASSERT_EQ(lines.size(), 20u);
    log.flush(start + 30s);
    EXPECT_EQ(lines.size(), 20u) << "the minute is not over";
    log.record("refused later", start + 61s);
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.back(), "refused later [5 lines before this one left out of the log]");
    for (int i = 0; i < 22; ++i) log.record("again", start + 70s);
    log.flush(start + 125s);
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines.back(), "3 lines left out of the log in the last minute") << "said without waiting for a next line";
    log.flush(start + 190s);
    EXPECT_EQ(lines.size(), 41u);
}

// The loop's side of a check: run pc's event loop until `done` holds (or ten seconds pass).
template <typename Condition>
bool serve_until(Condition done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < end) pc::serve_events(std::chrono::milliseconds(50));
    return done();
}

TEST(PasswordChecks, TheLoopServesOnWhileAPasswordIsCheckedAndTheResultsComeBackOnIt) {
    pc::reset_events();
    std::promise<void> open_gate;
    std::shared_future<void> gate = open_gate.get_future().share();
    std::atomic<int> running{0}, most_at_once{0};
    web::password_checks checks([&](const std::string& hash, const std::string& password) {
        const int now = ++running;
        most_at_once = std::max(most_at_once.load(), now);
        if (hash == "slow") gate.wait();
        --running;
        return password == "right";
    });
    struct opener {  // never leaves the checking thread waiting when the test stops early
        std::promise<void>& p;
        bool opened = false;
        void open() {
            if (!opened) p.set_value();
            opened = true;
        }
        ~opener() { open(); }
    } gate_opener{open_gate};

    const auto loop = std::this_thread::get_id();
    std::vector<std::string> results;
    auto note = [&](std::string what) {
        return [&, what](bool matched) {
            EXPECT_EQ(std::this_thread::get_id(), loop) << "results are handed back on the loop";
            results.push_back(what + (matched ? " matched" : " refused"));
        };
    };
    ASSERT_TRUE(checks.check("slow", "right", note("slow")));
    ASSERT_TRUE(checks.check("quick", "wrong", note("quick")));

    // The check is held on its thread; the loop goes on serving what else it watches (here a
    // pipe standing for the stations' replies).
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    int served = 0;
    const pc::event_id replies = pc::watch_descriptor(pipe_fds[0], [&] {
        char b;
        if (::read(pipe_fds[0], &b, 1) == 1) ++served;
    });
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
        ASSERT_TRUE(serve_until([&] { return served == i; })) << "the loop is not held by the check";
    }
    EXPECT_TRUE(results.empty()) << "one at a time: the quick check waits behind the slow one";
    EXPECT_EQ(checks.pending(), 2u);

    gate_opener.open();
    ASSERT_TRUE(serve_until([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<std::string>{"slow matched", "quick refused"}));
    EXPECT_EQ(most_at_once, 1);
    EXPECT_EQ(checks.pending(), 0u);
    pc::unwatch_descriptor(replies);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

TEST(PasswordChecks, RefusesMoreThanTheMostThatMayWait) {
    pc::reset_events();
    std::promise<void> open_gate;
    std::shared_future<void> gate = open_gate.get_future().share();
    web::password_checks checks([&](const std::string&, const std::string&) {
        gate.wait();
        return false;
    });
    struct opener {
        std::promise<void>& p;
        ~opener() { p.set_value(); }
    } gate_opener{open_gate};
    for (std::size_t i = 0; i < web::password_checks::most_waiting; ++i)
        ASSERT_TRUE(checks.check("h", "p", [](bool) {}));
    EXPECT_FALSE(checks.check("h", "p", [](bool) {}));
}

}  // namespace
