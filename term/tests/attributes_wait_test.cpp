// The wait at the end for the device attributes answer: what comes is read and dropped until
// the answer has come, or the time is up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "term/attributes_wait.hpp"

namespace term {
namespace {

struct pipe_pair {
    int read_end = -1, write_end = -1;
    pipe_pair() {
        int fds[2];
        if (::pipe(fds) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~pipe_pair() {
        ::close(read_end);
        if (write_end >= 0) ::close(write_end);
    }
    void write(std::string_view bytes) const { EXPECT_EQ(::write(write_end, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

TEST(AttributesWait, ReadsUntilTheAnswerAndLeavesWhatFollows) {
    struct {
        const char* before;  // keys typed ahead of the answer: dropped
        bool answer;
    } const cases[] = {{"", true}, {"abc", true}, {"\x1b[A", true}, {"typed", false}};
    for (const auto& c : cases) {
        pipe_pair p;
        p.write(c.before);
        if (c.answer) p.write("\x1b[?62;4c");
        p.write("");
        input_filter filter;
        bool answered = false;
        await_attributes_answer(p.read_end, filter, answered, std::chrono::milliseconds(300));
        EXPECT_EQ(answered, c.answer) << c.before;
        // Nothing of it is left for the shell to see.
        p.write("z");
        char next = 0;
        EXPECT_EQ(::read(p.read_end, &next, 1), 1);
        EXPECT_EQ(next, 'z') << c.before;
    }
}

TEST(AttributesWait, AnAnswerAlreadyTakenIsNotWaitedFor) {
    pipe_pair p;
    p.write("k");
    input_filter filter;
    bool answered = true;
    await_attributes_answer(p.read_end, filter, answered, std::chrono::milliseconds(300));
    char next = 0;
    EXPECT_EQ(::read(p.read_end, &next, 1), 1);
    EXPECT_EQ(next, 'k') << "the terminal was not read";
}

}  // namespace
}  // namespace term
