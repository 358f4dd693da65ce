// The `kestro` program: loads the resident IPX driver the environment describes (its complaints
// go to standard error before the terminal is taken), hands the emulated PC to the terminal and
// runs the console. A KESTRO_IDENTITY that cannot be used is refused first, with exit code 2. `--help` and `--version` answer on standard output; any other argument is
// ignored, as the console takes none.
#include <cstdio>
#include <string_view>

#include "console/main.hpp"
#include "ipx/driver.hpp"
#include "link/sessions.hpp"
#include "pc/dos.hpp"
#include "pc/version.hpp"
#include "pc/video_bios.hpp"
#include "term/terminal.hpp"

namespace {

constexpr std::string_view usage =
    "usage: kestro [--help] [--version]\n"
    "The console for an IPX network of workstations, full screen in this terminal (80x25 or larger).\n"
    "It reads its menus from the current directory; the IPX_* settings of the environment choose\n"
    "how it reaches the network, and KESTRO_IDENTITY, naming this console's key pair, has stations\n"
    "asked inside secure sessions (man kestro). F1 in the console shows its help.\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(usage.data(), stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("kestro %.*s\n", static_cast<int>(pc::version.size()), pc::version.data());
            return 0;
        }
    }
    // An identity that cannot be used (or its known stations) would leave every station plain;
    // say why here, while standard error is still the user's.
    if (const auto& sessions = nodelink::sessions(); sessions.wanted && !sessions.table) {
        std::fprintf(stderr, "kestro: %s\n", sessions.problem.c_str());
        return 2;
    }
    ipx::load_resident_from_environment();  // no driver: the console says so itself
    pc::reset_video();                       // the PC comes up in 80x25 colour text
    if (!term::start()) return 2;
    pc::exit(console::main());
}
