// readme: the entry point. The terminal becomes the PC's display and keyboard, the viewer runs,
// and the terminal is given back as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos.hpp"
#include "term/terminal.hpp"
#include "viewer/readme.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(viewer::usage_text().data(), stderr);
        return viewer::exit_usage;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!term::start()) return viewer::exit_cannot_show;
    pc::exit(viewer::run(arguments));
}
