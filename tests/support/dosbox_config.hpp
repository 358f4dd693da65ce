// The one DOSBox configuration of every test that runs the emulator (its IPXNET server, DOS
// programs, KAGENT.COM): tests/support/dosbox.conf, which scripts/dosbox-station.sh copies too.
// No window, no sound devices, a fixed CPU speed so that timings are alike from machine to
// machine; IPX on, or off for the tests of a station without it.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// Beside this header in the source tree the tests were built from.
inline std::filesystem::path dosbox_config_file() {
    return std::filesystem::path(__FILE__).parent_path() / "dosbox.conf";
}

inline std::string dosbox_config(bool ipx) {
    std::ifstream in(dosbox_config_file());
    std::ostringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    if (!ipx) {
        const std::size_t at = config.find("ipx=true");
        if (at != std::string::npos) config.replace(at, 8, "ipx=false");
    }
    return config;
}

// Writes it as DIR/dosbox.conf and returns that path.
inline std::filesystem::path write_dosbox_config(const std::filesystem::path& dir, bool ipx = true) {
    const std::filesystem::path path = dir / "dosbox.conf";
    std::ofstream(path) << dosbox_config(ipx);
    return path;
}

}  // namespace test_support
