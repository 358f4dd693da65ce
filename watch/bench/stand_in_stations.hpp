// Stand-in stations for the benchmarks of the overviews (kestro-watch's and kestro-web's): N
// loopback UDP sockets answering status requests and block reads as agents do, served by a
// child process that ends with the benchmark. Each screen is a DOS prompt line; a changing one
// counts the seconds since the start, so that every screen changes once a second.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace watchbench {

// What the stand-ins' screens do, every station's alike.
enum class screens {
    still,  // the prompt line only, never changing
    clock,  // the prompt line counts the seconds: a few characters of one row change
    // The counting line and a bar in reverse video, a fifth of the screen each way, that moves
    // a fifth of the width every second: a change that a picture of the screen shows even in
    // the smallest tile, where a few digits of grey text draw the same block symbols as before.
    moving_bar,
};

class stand_in_stations {
public:
    // Exits the benchmark (with the reason) when a socket cannot be had.
    explicit stand_in_stations(int n, screens kind = screens::still);
    ~stand_in_stations();
    stand_in_stations(const stand_in_stations&) = delete;
    stand_in_stations& operator=(const stand_in_stations&) = delete;

    // The stations' ports on 127.0.0.1, in order.
    const std::vector<std::uint16_t>& ports() const { return ports_; }
    // A menu file of them, one item each: "PC 0000" to "PC N-1".
    void write_menu(const std::filesystem::path& file) const;

private:
    pid_t pid_ = -1;
    std::vector<std::uint16_t> ports_;
};

}  // namespace watchbench
