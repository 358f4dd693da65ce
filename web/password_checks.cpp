// The checking thread and the hand-back to the loop.
#include "web/password_checks.hpp"

#include <sodium.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace web {

password_checks::password_checks(verifier verify)
    : verify_(std::move(verify)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    watch_ = pc::watch_descriptor(wake_fd_, [this] { hand_back(); });
    worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
}

password_checks::~password_checks() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    pc::unwatch_descriptor(watch_);
    ::close(wake_fd_);
    for (job& j : jobs_) sodium_memzero(j.password.data(), j.password.size());
}

bool password_checks::check(std::string hash, std::string password, std::function<void(bool)> done) {
    if (done_.size() >= most_waiting) {
        sodium_memzero(password.data(), password.size());
        return false;
    }
    const std::uint64_t id = next_id_++;
    done_.emplace(id, std::move(done));
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({id, std::move(hash), std::move(password)});
    }
    more_.notify_one();
    return true;
}

void password_checks::work(std::stop_token stop) {
    while (true) {
        job j;
        {
            std::unique_lock lock(mutex_);
            if (!more_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            j = std::move(jobs_.front());
            jobs_.pop_front();
        }
        const bool matched = verify_(j.hash, j.password);
        sodium_memzero(j.password.data(), j.password.size());
        {
            std::lock_guard lock(mutex_);
            results_.emplace_back(j.id, matched);
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_fd_, &one, sizeof one);
    }
}

void password_checks::hand_back() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(wake_fd_, &count, sizeof count);
    std::vector<std::pair<std::uint64_t, bool>> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(results_);
    }
    for (const auto& [id, matched] : ready) {
        const auto found = done_.find(id);
        if (found == done_.end()) continue;
        auto done = std::move(found->second);
        done_.erase(found);
        done(matched);
    }
}

}  // namespace web
