// Station environment, DOS drive files and one-off DOSBox runs for the DOS agent's tests.
#include "dosagent/tests/dos_session.hpp"

#include "tests/support/dosbox_config.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dosagent {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}


}  // namespace

std::string station_skip_reason() {
    return env("KESTRO_DOS_SKIP");
}

std::optional<Station> station_from_environment() {
    const auto node = parse_node(env("KESTRO_DOS_NODE"));
    if (!node || env("KESTRO_DOS_DIR").empty() || env("IPX_SERVER").empty()) return std::nullopt;
    return Station{*node, env("KESTRO_DOS_DIR"), env("IPX_SERVER")};
}

void put_file(const std::filesystem::path& dir, const std::string& name, const std::string& content) {
    const auto part = dir / (name + ".part");
    std::ofstream(part, std::ios::binary) << content;
    std::filesystem::rename(part, dir / name);
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Dosbox::Dosbox(const std::filesystem::path& dir, bool ipx, const std::vector<std::string>& commands,
               bool exit_after, Pace pace) {
    const auto config = dir / "dosbox.conf";
    std::string settings = test_support::dosbox_config(ipx);
    if (pace == Pace::flat_out) {
        const std::size_t at = settings.find("cycles=");
        if (at != std::string::npos) settings.replace(at, settings.find('\n', at) - at, "cycles=max");
    }
    std::ofstream(config) << settings;
    std::filesystem::create_directories(dir / "home");

    // In a batch file: DOSBox takes no more than 12 -c commands.
    std::string batch;
    for (const auto& command : commands) batch += command + "\r\n";
    put_file(dir, "RUNONCE.BAT", batch);
    std::vector<std::string> args = {"dosbox", "-conf", config.string(), "-c", "mount c " + dir.string(),
                                     "-c",     "c:",    "-c",            "call RUNONCE.BAT"};
    if (exit_after) args.insert(args.end(), {"-c", "exit"});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string home = (dir / "home").string();
    const std::string log = (dir / "dosbox.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("HOME", home.c_str(), 1);
        ::execvp("dosbox", argv.data());
        ::_exit(127);
    }
}

Dosbox::~Dosbox() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
}

bool Dosbox::running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

bool Dosbox::wait_end(std::chrono::milliseconds limit) {
    return eventually([&] { return !running(); }, limit);
}

bool run_dosbox_once(const std::filesystem::path& dir, bool ipx, const std::vector<std::string>& commands,
                     std::chrono::seconds limit, Pace pace) {
    Dosbox dosbox(dir, ipx, commands, true, pace);
    return dosbox.wait_end(limit);
}

}  // namespace dosagent
