// A scripted workstation for kestro-watch's tests: a UDP socket on loopback that answers status
// requests and block reads as an agent does, from a text screen the test writes, in a mode the
// test sets, and that the test can silence. Runs in a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace watchtest {

class fake_station {
public:
    // On a free port chosen by the system, or on the first of `ports` that is free.
    fake_station();
    explicit fake_station(const std::vector<int>& ports);
    ~fake_station();
    fake_station(const fake_station&) = delete;
    fake_station& operator=(const fake_station&) = delete;

    int port() const { return port_; }
    // "[00000000] [7F000001xxxx]"
    std::string address() const;

    void set_mode(std::uint8_t mode) { mode_ = mode; }
    void set_silent(bool silent) { silent_ = silent; }
    // Writes `text` on row `row` of the 80x25 text page, white on blue.
    void write_text(int row, const std::string& text);
    std::uint64_t requests() const { return requests_; }

private:
    void open(const std::vector<int>& ports);
    void serve();
    void answer(const std::uint8_t* request, std::size_t size, const void* from, unsigned from_size);

    int fd_ = -1;
    int port_ = 0;
    std::atomic<std::uint8_t> mode_{3};
    std::atomic<bool> silent_{false}, stop_{false};
    std::atomic<std::uint64_t> requests_{0};
    std::mutex page_lock_;
    std::vector<std::uint8_t> page_;
    std::thread thread_;
};

}  // namespace watchtest
