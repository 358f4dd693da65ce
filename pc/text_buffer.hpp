// Fixed-size, zero-terminated character buffers, as the menus and the console hand texts on.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace pc {

// Puts `text` in `buffer`, cut to N - 1 characters, and terminates it.
template <std::size_t N>
void copy_text(std::array<char, N>& buffer, std::string_view text) {
    static_assert(N > 0);
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), n, buffer.begin());
    buffer[n] = '\0';
}

// The text a buffer holds, up to its first NUL (or all of it without one).
template <std::size_t N>
std::string_view text_in(const std::array<char, N>& buffer) {
    std::size_t n = 0;
    while (n < N && buffer[n]) ++n;
    return {buffer.data(), n};
}

}  // namespace pc
