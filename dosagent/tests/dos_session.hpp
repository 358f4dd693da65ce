// The DOS side of the tests: the workstation that scripts/dosbox-station.sh runs (found
// through the environment it sets), files passed in and out through its drive C:, and
// one-off DOSBox runs that end by themselves.
#pragma once

#include "dosagent/tests/ipxnet_client.hpp"
#include "tests/support/eventually.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dosagent {

using testsupport::eventually;

struct Station {
    Node node{};                // the DOS workstation running KAGENT
    std::filesystem::path dir;  // its drive C:
    std::string server;         // the IPXNET server, host:port
};

// Why the harness could start no workstation (KESTRO_DOS_SKIP), or empty.
std::string station_skip_reason();
// The workstation the harness started; nullopt when not run through it.
std::optional<Station> station_from_environment();

// Puts a file on the DOS drive whole: written aside, then renamed.
void put_file(const std::filesystem::path& dir, const std::string& name, const std::string& content = "");
// A file's text, empty when it does not exist.
std::string file_text(const std::filesystem::path& path);

// How fast the emulated CPU runs: the tests' fixed speed, or as fast as the host allows
// (for long computations whose timing does not matter).
enum class Pace { fixed, flat_out };

// A headless DOSBox of the test's own with drive C: at `dir`, IPX on or off (and joined to
// no server unless a command does it), running the given DOS commands from a batch file,
// then EXIT if asked; killed when destroyed if it is still running.  Its output goes to
// dir/dosbox.log.
class Dosbox {
public:
    Dosbox(const std::filesystem::path& dir, bool ipx, const std::vector<std::string>& commands, bool exit_after,
           Pace pace = Pace::fixed);
    Dosbox(const Dosbox&) = delete;
    Dosbox& operator=(const Dosbox&) = delete;
    ~Dosbox();
    bool running();
    // False if it has not ended within the limit.
    bool wait_end(std::chrono::milliseconds limit);

private:
    int pid_ = -1;
    int status_ = 0;
};

// Runs a one-off DOSBox (as above) with the commands and then EXIT; false if it has not
// ended within the limit (it is killed).
bool run_dosbox_once(const std::filesystem::path& dir, bool ipx, const std::vector<std::string>& commands,
                     std::chrono::seconds limit, Pace pace = Pace::fixed);

}  // namespace dosagent
