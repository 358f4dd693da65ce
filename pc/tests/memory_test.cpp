// Real-mode addressing and records placed in emulated memory.
#include <gtest/gtest.h>

#include <array>

#include "pc/memory.hpp"

namespace {

TEST(Memory, AddressesWrapAtOneMebibyte) {
    pc::reset_memory();
    EXPECT_EQ(pc::linear(0xFFFF, 0x0010), 0u);
    EXPECT_EQ(pc::linear(0xB800, 0x0200), 0xB8200u);
    std::array<std::uint8_t, 32> data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(pc::linear(0xFFFF, 0xFFF0), 0x0FFE0u);  // FFFF:FFF0 wraps as with A20 off
    pc::write_block(pc::linear(0xF000, 0xFFF0), data);  // 32 bytes across the end
    EXPECT_EQ(pc::peek(0xF000, 0xFFFF), 16);
    EXPECT_EQ(pc::peek(0, 0), 17);
    std::array<std::uint8_t, 32> back{};
    pc::read_block(pc::linear(0xF000, 0xFFF0), back);
    EXPECT_EQ(back, data);
}

TEST(Memory, PlacedRecordsHaveFarAddresses) {
    struct record { std::uint8_t bytes[10]; };
    auto& r = pc::place<record>(0x1000, 0x0020);
    r.bytes[3] = 0x5A;
    EXPECT_EQ(pc::peek(0x1000, 0x0023), 0x5A);
    const pc::far_ptr p = pc::far_address_of(&r);
    EXPECT_EQ(pc::linear(p), pc::linear(0x1000, 0x0020));
    EXPECT_FALSE(pc::lies_in_memory(&p, sizeof p));
}

}  // namespace
