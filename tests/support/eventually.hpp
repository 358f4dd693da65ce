// The one condition wait of the tests: polls a condition until it holds or a deadline passes,
// so that a test waits on what it needs to see instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// True as soon as `condition()` is; false when it still is not at `deadline` (it is asked one
// last time then, so a condition that came true during the last pause counts).
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(poll);
    }
    return condition();
}

}  // namespace testsupport
