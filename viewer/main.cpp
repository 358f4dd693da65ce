// readme (kestro-readme to users): the entry point. `--help` and `--version` answer on standard output; otherwise the
// terminal becomes the PC's display and keyboard, the viewer runs, and the terminal is given
// back as it was. A terminal one row short of the PC's 25 still shows the file: the key help on
// the bottom line is what is left off.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.hpp"
#include "pc/version.hpp"
#include "term/terminal.hpp"
#include "viewer/readme.hpp"

namespace {

constexpr std::string_view options_text =
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "  --         the arguments after it are the file name, even one that starts with --\n"
    "It needs a terminal of at least 80x24 (on 80x24 the key help line is left off).\n";

// The name it was started by: readme when the console runs it, kestro-readme from a shell.
std::string program_name(const char* argv0) {
    std::string name = argv0 ? std::filesystem::path(argv0).filename().string() : std::string();
    return name.empty() ? "readme" : name;
}

// The usage text under the name it was started by.
std::string usage(const std::string& name) {
    const std::string_view text = viewer::usage_text();
    return "usage: " + name + std::string(text.substr(text.find(' ', text.find(' ') + 1)));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = program_name(argc > 0 ? argv[0] : nullptr);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--help") {
        std::printf("usage: %s [--help] [--version] FILE\n", name.c_str());
        const std::string_view usage = viewer::usage_text();
        std::fputs(std::string(usage.substr(usage.find('\n') + 1)).c_str(), stdout);
        std::fputs(options_text.data(), stdout);
        return 0;
    }
    if (!arguments.empty() && arguments.front() == "--version") {
        std::printf("%s %.*s\n", name.c_str(), static_cast<int>(pc::version.size()), pc::version.data());
        return 0;
    }
    if (!arguments.empty() && arguments.front() == "--") arguments.erase(arguments.begin());
    if (arguments.empty()) {
        std::fputs(usage(name).c_str(), stderr);
        return viewer::exit_usage;
    }
    term::options opts;
    opts.program = name.c_str();
    opts.spare_bottom_rows = 1;
    if (!term::start(opts)) return viewer::exit_cannot_show;
    pc::exit(viewer::run(arguments));
}
