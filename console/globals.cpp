// The console's shared globals, zero at load.
#include "console/globals.hpp"

namespace console {

std::array<char, 80> filename{};
std::int16_t levelsdeep = 0;

void reset_globals() {
    filename.fill(0);
    levelsdeep = 0;
    lastdisplayedtext.fill(0);
    lasthiddentext.fill(0);
}

}  // namespace console
