// The console's shared globals, zero at load.
#include "console/globals.hpp"

#include "pc/text_buffer.hpp"

namespace console {

std::array<char, 80> filename{};
std::int16_t levelsdeep = 0;

void set_text(std::array<char, 80>& buffer, std::string_view text) { pc::copy_text(buffer, text); }

std::string_view text_of(const std::array<char, 80>& buffer) { return pc::text_in(buffer); }

void reset_globals() {
    filename.fill(0);
    levelsdeep = 0;
    lastdisplayedtext.fill(0);
    lasthiddentext.fill(0);
}

}  // namespace console
