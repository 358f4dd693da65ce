// Password checks off the event loop: an Argon2id check takes tens of milliseconds on purpose,
// and the loop that serves the browsers also polls the stations, so checks are made on a
// thread of their own, one at a time (each already uses the memory and time it was hashed
// with), and their results are handed back to the loop through a descriptor it watches. A
// bounded number wait; past it a sign-in is refused as busy rather than queued without end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/host.hpp"

namespace web {

class password_checks {
public:
    using verifier = std::function<bool(const std::string& hash, const std::string& password)>;
    static constexpr std::size_t most_waiting = 32;

    // `verify` runs on the checking thread (libsodium's Argon2id check unless a test gives another).
    explicit password_checks(verifier verify);
    ~password_checks();
    password_checks(const password_checks&) = delete;
    password_checks& operator=(const password_checks&) = delete;

    // Queues a check; `done` is called on the loop (from pc::serve_events) with whether the
    // password matched. False, and nothing queued, when most_waiting are already waiting.
    bool check(std::string hash, std::string password, std::function<void(bool matched)> done);
    // Checks queued or running whose results the loop has not yet taken.
    std::size_t pending() const { return done_.size(); }

private:
    struct job {
        std::uint64_t id;
        std::string hash, password;
    };
    void work(std::stop_token stop);
    void hand_back();

    verifier verify_;
    int wake_fd_ = -1;  // an eventfd: results are ready
    pc::event_id watch_ = 0;
    std::map<std::uint64_t, std::function<void(bool)>> done_;  // the loop's own
    std::uint64_t next_id_ = 1;

    std::mutex mutex_;
    std::condition_variable_any more_;
    std::deque<job> jobs_;
    std::vector<std::pair<std::uint64_t, bool>> results_;
    std::jthread worker_;  // last: it starts once the rest is there, and stops first
};

}  // namespace web
