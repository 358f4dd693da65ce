// What a terminal sends for a PC key: the bytes a program in a pseudo-terminal (xterm's forms) or
// on a Linux virtual console (the console's own forms) reads when that key is pressed. Keys come
// as the keyboard BIOS gives them, a scan code and an ASCII code (0, or E0h for the grey keys of
// an enhanced keyboard, where the key has no character).
#pragma once

#include <string>

#include "station/key_press.hpp"

namespace agent {

enum class terminal_kind { xterm, linux_console };

// The bytes for `key`; empty for a key no terminal sends anything for (a lone shift, keypad 5).
// Characters above 7Fh are code page 437 and go as UTF-8.
std::string terminal_bytes(station::key_press key, terminal_kind kind = terminal_kind::xterm);

}  // namespace agent
