// Failed sign-ins counted per client and per account, and the delays they earn.
#include "web/sign_in_limits.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace web {

failure_table::clock::duration failure_table::delay_after(unsigned failures) const {
    if (failures < rule_.free_failures) return clock::duration::zero();
    const unsigned doublings = failures - rule_.free_failures;
    // Past 2^20 the cap has long been reached; stop before the shift overflows.
    if (doublings >= 20) return rule_.longest_delay;
    return std::min<clock::duration>(rule_.first_delay * (1LL << doublings), rule_.longest_delay);
}

failure_table::clock::duration failure_table::wait(const std::string& key, clock::time_point now) const {
    const auto found = entries_.find(key);
    if (found == entries_.end() || now - found->second.last >= rule_.forget_after) return clock::duration::zero();
    const auto until = found->second.last + delay_after(found->second.failures);
    return std::max(clock::duration::zero(), until - now);
}

void failure_table::make_room(clock::time_point now) {
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.last >= rule_.forget_after; });
    if (entries_.size() < capacity_) return;
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
}

void failure_table::failed(const std::string& key, clock::time_point now) {
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        if (entries_.size() >= capacity_) make_room(now);
        found = entries_.emplace(key, entry{}).first;
    } else if (now - found->second.last >= rule_.forget_after) {
        found->second.failures = 0;
    }
    ++found->second.failures;
    found->second.last = now;
}

void failure_table::take_back(const std::string& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return;
    if (found->second.failures <= 1) entries_.erase(found);
    else --found->second.failures;
}

std::string plain_address(std::string_view peer) {
    if (peer.starts_with("::ffff:") && peer.find('.') != std::string_view::npos) peer.remove_prefix(7);
    return std::string(peer);
}

std::string client_key(std::string_view peer) {
    std::string text = plain_address(peer);
    if (text.find(':') == std::string::npos) return text;
    std::array<unsigned char, 16> bytes{};
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return text;
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, bytes.data(), out, sizeof out);
    return std::string(out) + "/64";
}

sign_in_limits::clock::duration sign_in_limits::wait(std::string_view peer, std::string_view name,
                                                     clock::time_point now) const {
    auto w = clients_.wait(client_key(peer), now);
    if (!name.empty()) w = std::max(w, accounts_.wait(std::string(name), now));
    return w;
}

void sign_in_limits::attempt(std::string_view peer, std::string_view name, clock::time_point now) {
    clients_.failed(client_key(peer), now);
    if (!name.empty()) accounts_.failed(std::string(name), now);
}

void sign_in_limits::succeeded(std::string_view peer, std::string_view name) {
    clients_.take_back(client_key(peer));
    if (!name.empty()) accounts_.forget(std::string(name));
}

}  // namespace web
