// A node script run beside a test, one line at a time both ways: the tests that check Kestro
// against a peer none of us wrote (libp2p's Noise module) drive it with this.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// True when `program` is on PATH.
bool on_path(const char* program);

class node_peer {
public:
    // Runs `node SCRIPT ARGUMENTS...` with its standard input and output on pipes.
    node_peer(const std::string& script, const std::vector<std::string>& arguments);
    ~node_peer();
    node_peer(const node_peer&) = delete;
    node_peer& operator=(const node_peer&) = delete;

    // Writes one line (the line end is added).
    bool send_line(const std::string& line);
    // The value of the next line, which must start with `word` and a blank; empty, with a test
    // failure naming what came instead, on another word or when nothing comes within 30 s.
    std::string expect(const std::string& word);

private:
    std::string next_line();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace testsupport
