// The console's shared globals, zero at load.
#include "console/globals.hpp"

#include <algorithm>
#include <cstring>

namespace console {

std::array<char, 80> filename{};
std::int16_t levelsdeep = 0;

void set_text(std::array<char, 80>& buffer, std::string_view text) {
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), n, buffer.begin());  // an empty view may have no data at all
    buffer[n] = '\0';
}

std::string_view text_of(const std::array<char, 80>& buffer) {
    return std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void reset_globals() {
    filename.fill(0);
    levelsdeep = 0;
    lastdisplayedtext.fill(0);
    lasthiddentext.fill(0);
}

}  // namespace console
