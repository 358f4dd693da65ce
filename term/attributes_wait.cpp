// Waiting for the device attributes answer before the terminal goes back to cooked mode.
#include "term/attributes_wait.hpp"

#include <poll.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace term {

void await_attributes_answer(int fd, input_filter& filter, bool& answered, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        std::string ignored;
        std::vector<std::vector<int>> replies;
        filter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), ignored, replies);
        if (!replies.empty()) answered = true;
    }
}

}  // namespace term
