// The current host and the event sources served while it idles: watched descriptors and timers.
#include "pc/host.hpp"

#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace pc {
namespace {

realtime_host& default_host() {
    static realtime_host h;
    return h;
}
host* installed = nullptr;

struct watcher {
    int fd;
    std::function<void()> on_readable;
};
struct timer {
    duration when;
    std::function<void()> action;
};
std::map<event_id, watcher> watchers;
std::map<event_id, timer> timers;
event_id last_id = 0;
// Until when idle waits look without sleeping (see stay_awake_for); in the past: they sleep.
std::chrono::steady_clock::time_point awake_until{};

int poll_timeout_ms(duration timeout) {
    if (timeout == forever) return -1;
    if (timeout <= duration::zero()) return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    return static_cast<int>(std::min<long long>((us + 999) / 1000, 1000 * 60));
}

// poll(2) on `fds` for up to `timeout`, looking without sleeping until `awake_until`.
int poll_staying_awake(std::vector<pollfd>& fds, duration timeout) {
    using steady = std::chrono::steady_clock;
    const steady::time_point start = steady::now();
    if (start < awake_until && current_host().real_clock()) {
        const steady::time_point spin_end = timeout == forever ? awake_until : std::min(awake_until, start + timeout);
        for (;;) {
            const int ready = ::poll(fds.data(), fds.size(), 0);
            if (ready != 0) {
                if (ready > 0) awake_until = {};  // the answer came (or something else did)
                return ready;
            }
            if (steady::now() >= spin_end) break;
            // Work the answer waits for may be queued on this very CPU (a pseudo-terminal's
            // flush runs in a kernel worker of the CPU that wrote): it runs now, not after
            // this process's time slice.
            ::sched_yield();
        }
        if (timeout != forever) timeout -= steady::now() - start;
        if (timeout <= duration::zero()) return 0;
    }
    const int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms(timeout));
    if (ready > 0) awake_until = {};
    return ready;
}

}  // namespace

void stay_awake_for(std::chrono::microseconds longest) {
    awake_until = std::max(awake_until, std::chrono::steady_clock::now() + longest);
}

host& current_host() { return installed ? *installed : default_host(); }
void install_host(host& h) { installed = &h; }

event_id watch_descriptor(int fd, std::function<void()> on_readable) {
    watchers[++last_id] = watcher{fd, std::move(on_readable)};
    return last_id;
}
void unwatch_descriptor(event_id id) { watchers.erase(id); }
std::size_t watched_descriptors() { return watchers.size(); }

event_id call_at(duration when, std::function<void()> action) {
    timers[++last_id] = timer{when, std::move(action)};
    return last_id;
}
void cancel_call(event_id id) { timers.erase(id); }

duration next_call_time() {
    duration next = duration::max();
    for (const auto& [id, t] : timers) next = std::min(next, t.when);
    return next;
}

void run_due_calls(duration now) {
    // Each due timer runs once, earliest first; actions may add or cancel timers.
    for (;;) {
        auto due = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->second.when <= now && (due == timers.end() || it->second.when < due->second.when)) due = it;
        }
        if (due == timers.end()) return;
        auto action = std::move(due->second.action);
        timers.erase(due);
        action();
    }
}

bool serve_events(duration timeout, int extra_fd) {
    const duration now = current_host().now();
    const duration next = next_call_time();
    if (next != duration::max()) timeout = std::min(timeout, std::max(next - now, duration::zero()));

    std::vector<pollfd> fds;
    std::vector<event_id> ids;
    if (extra_fd >= 0) fds.push_back(pollfd{extra_fd, POLLIN, 0});
    for (const auto& [id, w] : watchers) {
        fds.push_back(pollfd{w.fd, POLLIN, 0});
        ids.push_back(id);
    }
    bool extra_ready = false;
    int ready = 0;
    if (!fds.empty()) {
        ready = poll_staying_awake(fds, timeout);
    } else if (timeout > duration::zero()) {
        ready = ::poll(nullptr, 0, poll_timeout_ms(timeout));
    }
    if (ready > 0) {
        std::size_t first_watch = 0;
        if (extra_fd >= 0) {
            extra_ready = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            first_watch = 1;
        }
        for (std::size_t i = first_watch; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLERR))) continue;
            auto found = watchers.find(ids[i - first_watch]);
            if (found == watchers.end()) continue;  // unwatched by an earlier callback
            auto callback = found->second.on_readable;
            callback();
        }
    }
    run_due_calls(current_host().now());
    return extra_ready;
}

realtime_host::realtime_host() : start_(std::chrono::steady_clock::now()) {}

duration realtime_host::now() const { return std::chrono::steady_clock::now() - start_; }

void realtime_host::idle(duration longest) { serve_events(longest); }

}  // namespace pc

namespace pc {
void reset_events() {
    watchers.clear();
    timers.clear();
    awake_until = {};
}
}  // namespace pc
