// Standard output of the emulated DOS program: teletype writes at the BIOS cursor that keep each
// cell's attribute, ignore the console window, wrap after column 80 and scroll the whole screen.
// Never the process's own stdout.
#pragma once

#include <string_view>

namespace pc {

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int puts(std::string_view text);  // adds carriage return and line feed
void putch_teletype(char c);      // one character: CR, LF, BS and BEL act as controls

}  // namespace pc
