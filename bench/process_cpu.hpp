// The CPU time another process has used, as the benchmarks that set Kestro's processes beside
// their peers read it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

// Seconds process `pid` has run on a CPU: the scheduler's count in nanoseconds
// (/proc/PID/schedstat, brought up to date when the process last slept: read it while the
// process waits), or where the kernel keeps none, user + system time in clock ticks.
inline double process_cpu_seconds(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream schedstat(proc + "/schedstat");
    if (unsigned long long on_cpu_ns = 0; schedstat >> on_cpu_ns) return static_cast<double>(on_cpu_ns) / 1e9;
    std::ifstream f(proc + "/stat");
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace bench
