// Start-up and shutdown on the headless PC: the screen and exit without a driver, and the border
// and console socket with one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "console/globals.hpp"
#include "console/main.hpp"
#include "ipx/driver.hpp"
#include "ipx/test_network.hpp"
#include "link/ipx_interface.hpp"
#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"
#include "pc/teletype.hpp"
#include "pc/video_bios.hpp"

namespace {

struct program_ended {
    bool keep_screen;
};

// Turns the program's end into an exception, so the test can look at the screen it left.
struct ending_host : pc::headless_host {
    void shutdown(bool keep_screen) override { throw program_ended{keep_screen}; }
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipx::unload_resident();
        pc::reset_headless();
        pc::install_host(host);
        nodelink::reset();
        console::reset_globals();
    }
    void TearDown() override { ipx::unload_resident(); }

    ending_host host;
    ipx::test_network net;
};

constexpr std::string_view first_message = "IPX driver could not be detected.";
constexpr std::string_view second_message = "Program halted.";

TEST_F(StartupTest, WithoutADriverTheScreenSaysSoInWhiteOnRed) {
    for (int i = 0; i < 30; ++i) pc::printf("left over from before %d\r\n", i);
    pc::set_border(3);
    std::optional<program_ended> end;
    try {
        console::main();
    } catch (const program_ended& e) {
        end = e;
    }
    ASSERT_TRUE(end) << "the program must end";
    EXPECT_TRUE(end->keep_screen) << "the message stays on the terminal";

    for (int row = 1; row <= 25; ++row) {
        std::string expected(80, ' ');
        if (row == 10) expected.replace(24, first_message.size(), first_message);
        if (row == 12) expected.replace(31, second_message.size(), second_message);
        EXPECT_EQ(pc::screen_row(row), expected) << "row " << row;
        for (int column = 1; column <= 80; ++column) {
            const bool in_message = (row == 10 && column >= 25 && column < 25 + int(first_message.size())) ||
                                    (row == 12 && column >= 32 && column < 32 + int(second_message.size()));
            ASSERT_EQ(pc::attribute_at(column, row), in_message ? 0x4F : 0x07) << column << "," << row;
        }
    }
    EXPECT_EQ(pc::cursor_column(), 0);
    EXPECT_EQ(pc::cursor_row(), 21);
    pc::text_info info;
    pc::gettextinfo(info);
    EXPECT_EQ(info.attribute, 0x07);
    EXPECT_EQ(pc::video.border, 3) << "the border is left as it was";
}

TEST_F(StartupTest, WithoutADriverTheExitCodeIsOne) {
    EXPECT_EXIT(
        {
            pc::reset_headless();
            console::main();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(StartupTest, WithADriverTheSocketIsClosedThenOpenedUnderABrownBorder) {
    ipx::driver& d = ipx::load_resident(std::make_unique<ipx::driver>(net.endpoint(ipx::loopback_node(34794)),
                                                                      ipx::network_number{}));
    struct call {
        std::uint16_t bx, dx;
        std::uint8_t al, border;
    };
    std::vector<call> calls;
    pc::install_far_routine(ipx::entry_point, [&](pc::registers& r) {
        calls.push_back({r.bx, r.dx, r.al(), pc::video.border});
        d.dispatch(r);
    });

    // An empty directory: the console shows the error for the missing top menu and a key ends it.
    const auto here = std::filesystem::current_path();
    const auto empty = std::filesystem::temp_directory_path() / ("kestro-startup-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    std::filesystem::current_path(empty);
    static_cast<pc::headless_host&>(pc::current_host()).script({0x1C, 0x0D});
    EXPECT_EQ(console::main(), 0);
    std::filesystem::current_path(here);
    std::filesystem::remove_all(empty);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].bx, 0x01);
    EXPECT_EQ(calls[0].dx, 0xEA87);
    EXPECT_EQ(calls[0].border, 6);
    EXPECT_EQ(calls[1].bx, 0x00);
    EXPECT_EQ(calls[1].dx, 0xEA87);
    EXPECT_EQ(calls[1].al, 0xFF) << "long-lived";
    EXPECT_EQ(pc::video.border, 0);

    std::uint16_t socket = 0xEA87;
    EXPECT_EQ(d.open_socket(socket), ipx::cc_socket_already_open) << "the socket stays open after the end";
}

TEST(Globals, StartZero) {
    console::reset_globals();
    EXPECT_EQ(console::levelsdeep, 0);
    EXPECT_EQ(console::filename[0], 0);
    EXPECT_EQ(console::lastdisplayedtext[0], 0);
    EXPECT_EQ(console::lasthiddentext[0], 0);
    static_assert(sizeof(console::filename) == 80 && sizeof(console::lasthiddentext) == 80);
    static_assert(std::is_same_v<decltype(console::levelsdeep), std::int16_t>);
}

}  // namespace
