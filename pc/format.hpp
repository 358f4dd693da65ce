// printf-style formatting into a string, shared by the console library and standard output,
// and the one reading of hexadecimal digits.
#pragma once

#include <cstdarg>
#include <string>

namespace pc {

// The text `format` and `args` give, or an empty text when the format is bad.
std::string vformat(const char* format, std::va_list args);

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace pc
