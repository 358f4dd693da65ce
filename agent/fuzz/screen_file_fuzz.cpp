// libFuzzer target for the agent's screen files (--screen): the PBM reader on its own, then the
// whole file reader (text, PBM picture or raw dump) with the mode the first byte picks (none,
// or one of the modes a dump may name). What is drawn stays inside display memory; nothing may
// read out of bounds or leak.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "agent/pbm.hpp"
#include "agent/screen_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    std::string error;
    if (const auto image = agent::parse_pbm(file, error)) {
        const std::size_t row = (static_cast<std::size_t>(image->width) + 7) / 8;
        if (image->rows.size() != row * static_cast<std::size_t>(image->height)) __builtin_trap();
    }
    if (size == 0) return 0;
    static constexpr std::uint8_t modes[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x10, 0x11, 0x12, 0x13};
    const std::uint8_t pick = data[0] % (sizeof modes + 1);
    const std::optional<std::uint8_t> mode = pick == sizeof modes ? std::nullopt : std::optional(modes[pick]);
    (void)agent::show_screen_bytes(file.subspan(1), mode, error);
    return 0;
}
