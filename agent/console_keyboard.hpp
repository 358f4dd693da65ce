// Typing into a Linux virtual console: each key's bytes pushed into the input of the console's
// tty with TIOCSTI, as if typed on its keyboard. The kernel allows that only to a process with
// CAP_SYS_ADMIN and, since Linux 6.2, only while dev.tty.legacy_tiocsti is 1.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "station/key_press.hpp"
#include "pc/unique_fd.hpp"

namespace agent {

// The tty whose screen /dev/vcsaN shows: /dev/ttyN (/dev/tty0, the console shown, for /dev/vcsa);
// empty when the name is not a vcsa device's.
std::string tty_of_vcsa(const std::string& vcsa_device);

class console_keyboard {
    struct opened {};

public:
    console_keyboard(opened, pc::unique_fd tty) : tty_(std::move(tty)) {}
    // Nothing, with the reason in `why_not`, when the kernel would not take the keys.
    static std::unique_ptr<console_keyboard> open(const std::string& vcsa_device, std::string& why_not);
    // Types the keys in order; the number typed (fewer when the kernel stops taking them).
    std::size_t type(std::span<const station::key_press> keys);

private:
    pc::unique_fd tty_;
};

}  // namespace agent
