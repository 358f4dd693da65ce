// The host the emulated PC runs on: its clock, and the idle wait in which time passes, the
// display is drawn, keys come in and the watched file descriptors (network sockets) are served.
// Back ends: the headless one (virtual clock, scripted keys) and the terminal one (term/).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace pc {

using duration = std::chrono::nanoseconds;
// An idle wait with no time limit: it ends when something happens (a key, a watched descriptor,
// a timer, a signal).
inline constexpr duration forever = duration::max();

class host {
public:
    virtual ~host() = default;
    // Time since the PC started.
    virtual duration now() const = 0;
    // Lets up to `longest` pass (`forever`: no limit), returning early when something happened
    // (a key, a watched descriptor became readable, a timer fired). Draws the display first.
    virtual void idle(duration longest) = 0;
    // Draws what changed in display memory now.
    virtual void present() {}
    // Hands the terminal to a child program and takes it back (DOS `system`).
    virtual void suspend() {}
    virtual void resume() {}
    // The child program the terminal was handed to has stopped (Ctrl+Z): the program stops
    // with it as a job does, the terminal given back to the user first. Returns once the
    // program is continued, the terminal as the child had it; the child is then continued.
    virtual void stop_with_child() {}
    // Puts the user's terminal back before the process ends (exit, signals).
    virtual void shutdown(bool keep_screen) { (void)keep_screen; }
    // Whether time passes on its own (the real clock): a wait for one descriptor alone may then
    // block in that descriptor, briefly, instead of in an idle wait. False on a virtual clock.
    virtual bool real_clock() const { return true; }
};

// The host in use; a headless host is installed until a program installs another.
host& current_host();
void install_host(host& h);

// Event sources served during idle waits. Ids are positive; 0 is never returned.
using event_id = int;
event_id watch_descriptor(int fd, std::function<void()> on_readable);
void unwatch_descriptor(event_id id);
// How many descriptors idle waits watch.
std::size_t watched_descriptors();
event_id call_at(duration when, std::function<void()> action);  // on the host's clock
void cancel_call(event_id id);

// Runs due timers and serves the descriptors that are readable after waiting up to `timeout`
// in poll(2) on them and on `extra_fd` (-1 for none; `forever`: until one is readable or a signal). Returns true when `extra_fd` is readable.
// Back ends build their idle() on this.
bool serve_events(duration timeout, int extra_fd = -1);
// An answer is due within `longest` of real time (the echo of a key just sent): until it comes,
// idle waits look at their descriptors without sleeping. A CPU that has gone to sleep takes
// far longer to wake than the answer takes to come (on a virtual machine, tens of
// microseconds a wake), which would double the cost of every hop of a key's echo. Ends at the
// first descriptor found readable, or after `longest`; waits on a virtual clock never spin.
void stay_awake_for(std::chrono::microseconds longest);
// Time of the next timer, or duration::max().
duration next_call_time();
// Runs the timers that are due at `now` (virtual clocks).
void run_due_calls(duration now);

// A host on the real monotonic clock with no display and no keyboard: daemons and tests.
class realtime_host : public host {
public:
    realtime_host();
    duration now() const override;
    void idle(duration longest) override;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace pc

namespace pc {
// Drops every watched descriptor and timer (tests).
void reset_events();
}  // namespace pc
