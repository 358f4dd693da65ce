// Where the agent's screen comes from. Each source keeps the display memory of the emulated PC
// up to date: the demo by drawing it every second, the others when asked, just before requests
// are answered (a screen file when it has changed, a virtual console always, a program's
// terminal when it has written something).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace agent {

class screen_source {
public:
    virtual ~screen_source() = default;
    // Brings display memory up to date; called before each request is answered.
    virtual void refresh() {}
    // The exit code of the agent, once the source has ended (its program finished).
    virtual std::optional<int> ended() { return std::nullopt; }
};

// Each returns nothing, with a one-line reason in `error`, when the source cannot start.
std::unique_ptr<screen_source> demo_source(std::uint8_t mode, std::string station);
std::unique_ptr<screen_source> file_source(const std::string& path, std::optional<std::uint8_t> mode,
                                           std::string& error);
std::unique_ptr<screen_source> vcsa_source(const std::string& device, std::string& error);
std::unique_ptr<screen_source> program_source(const std::vector<std::string>& command, std::string& error);

}  // namespace agent
