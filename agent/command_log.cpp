// Log lines with their time and the console's words.
#include "agent/command_log.hpp"

#include <cstdio>
#include <ctime>

#include "agent/node_text.hpp"
#include "auth/identity.hpp"

namespace agent {
namespace {

// Printable ASCII only: a comment is text from a file, and must not steer the terminal or the
// journal that shows the log.
std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

}  // namespace

std::string console_words(const console_identity& who) {
    ipx::network_number network;
    ipx::node_address node;
    std::copy_n(who.from.begin(), network.size(), network.begin());
    std::copy_n(who.from.begin() + network.size(), node.size(), node.begin());
    std::string words = "console " + auth::fingerprint(who.key);
    if (!who.comment.empty()) words += " (" + printable(who.comment) + ")";
    return words + " at " + menu_address(network, node);
}

std::string time_words() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

void log_command(const std::string& what, const console_identity* who, const std::string& outcome) {
    const std::string from = who ? " from " + console_words(*who) : "";
    std::fprintf(stderr, "kestro-agent: %s %s%s: %s\n", time_words().c_str(), what.c_str(), from.c_str(), outcome.c_str());
    std::fflush(stderr);
}

}  // namespace agent
