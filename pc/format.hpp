// printf-style formatting into a string, shared by the console library and standard output.
#pragma once

#include <cstdarg>
#include <string>

namespace pc {

// The text `format` and `args` give, or an empty text when the format is bad.
std::string vformat(const char* format, std::va_list args);

}  // namespace pc
