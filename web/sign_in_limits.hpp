// How fast one client, and one account, may try passwords: after a few failed sign-ins each
// further one makes the next wait twice as long, as login services do, so that a guesser gets
// a handful of tries a minute while a person who mistyped waits a second or two. Clients are
// counted by address (IPv6 by its /64, the block one subscriber is given), accounts by the
// name typed, whether or not it is an account, so that the delays tell nothing about which
// names exist. Both tables are bounded: past their size the entry least recently failed goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace web {

// The figures of one table.
struct delay_rule {
    unsigned free_failures;             // failures before any delay
    std::chrono::seconds first_delay;   // after the first failure past them; doubles per failure
    std::chrono::seconds longest_delay;
    std::chrono::seconds forget_after;  // a key this long without a failure starts again
};

class failure_table {
public:
    using clock = std::chrono::steady_clock;

    failure_table(delay_rule rule, std::size_t capacity) : rule_(rule), capacity_(capacity) {}

    // How long `key` must still wait before an attempt is checked; zero when it may try now.
    clock::duration wait(const std::string& key, clock::time_point now) const;
    // An attempt that is being checked counts as failed until it succeeds, so that many sent
    // at once cannot all pass before the first result is in.
    void failed(const std::string& key, clock::time_point now);
    // The attempt counted by failed() succeeded after all: it is taken back.
    void take_back(const std::string& key);
    void forget(const std::string& key) { entries_.erase(key); }
    std::size_t size() const { return entries_.size(); }

private:
    struct entry {
        unsigned failures = 0;
        clock::time_point last{};
    };
    clock::duration delay_after(unsigned failures) const;
    void make_room(clock::time_point now);

    delay_rule rule_;
    std::size_t capacity_;
    std::unordered_map<std::string, entry> entries_;
};

// The address as people write it: an IPv4-mapped IPv6 address as IPv4.
std::string plain_address(std::string_view peer);
// The client's key: an IPv4 address as it is (also when written IPv4-mapped), an IPv6 address
// as its /64; anything else as given.
std::string client_key(std::string_view peer);

class sign_in_limits {
public:
    using clock = failure_table::clock;

    // Per client: 5 free failures, then 1 s doubling to 5 min. Per account name: 10 free (it may
    // be tried from many places, and anyone can push it), then 1 s doubling to 1 min. Both
    // forgotten after 15 min without a failure; 10,000 clients and 10,000 names kept.
    static constexpr delay_rule client_rule{5, std::chrono::seconds(1), std::chrono::minutes(5), std::chrono::minutes(15)};
    static constexpr delay_rule account_rule{10, std::chrono::seconds(1), std::chrono::minutes(1), std::chrono::minutes(15)};
    static constexpr std::size_t capacity = 10'000;

    // How long this client (and this account name, when one is given) must still wait.
    clock::duration wait(std::string_view peer, std::string_view name, clock::time_point now) const;
    // An attempt begins (counted as failed until it succeeds).
    void attempt(std::string_view peer, std::string_view name, clock::time_point now);
    // It succeeded: the account starts again, and the client's attempt is taken back (its
    // earlier failures stand, so that signing in to one account does not clear the way to
    // guess another).
    void succeeded(std::string_view peer, std::string_view name);

private:
    failure_table clients_{client_rule, capacity};
    failure_table accounts_{account_rule, capacity};
};

}  // namespace web
