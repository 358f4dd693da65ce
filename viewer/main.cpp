// readme: the entry point. `--help` and `--version` answer on standard output; otherwise the
// terminal becomes the PC's display and keyboard, the viewer runs, and the terminal is given
// back as it was. A terminal one row short of the PC's 25 still shows the file: the key help on
// the bottom line is what is left off.
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--help") {
        std::fputs("usage: readme [--help] [--version] FILE\n", stdout);
        const std::string_view usage = viewer::usage_text();
        std::fputs(std::string(usage.substr(usage.find('\n') + 1)).c_str(), stdout);
        std::fputs(options_text.data(), stdout);
        return 0;
    }
    if (!arguments.empty() && arguments.front() == "--version") {
        std::printf("readme %.*s\n", static_cast<int>(pc::version.size()), pc::version.data());
        return 0;
    }
    if (!arguments.empty() && arguments.front() == "--") arguments.erase(arguments.begin());
    if (arguments.empty()) {
        std::fputs(viewer::usage_text().data(), stderr);
        return viewer::exit_usage;
    }
    term::options opts;
    opts.program = "readme";
    opts.spare_bottom_rows = 1;
    if (!term::start(opts)) return viewer::exit_cannot_show;
    pc::exit(viewer::run(arguments));
}
