// A virtual console's keyboard switched off while the station is locked, and on again after:
// the kernel's keyboard mode of its tty set to K_OFF (keys typed there go nowhere, keys typed
// from a console through TIOCSTI still arrive) and back to the mode it had. Setting it needs
// CAP_SYS_TTY_CONFIG. The mode found is put back when the agent ends, however it ends short of
// being killed outright; an agent that starts and finds its console's keyboard off (an agent
// before it was killed while locked) switches it back on.
#pragma once

#include <optional>
#include <string>

#include "pc/unique_fd.hpp"

namespace agent {

class keyboard_lock {
public:
    // For the tty of `vcsa_device` (/dev/vcsaN: /dev/ttyN).
    explicit keyboard_lock(std::string vcsa_device);
    ~keyboard_lock();
    keyboard_lock(const keyboard_lock&) = delete;
    keyboard_lock& operator=(const keyboard_lock&) = delete;

    // False, with the reason, when the keyboard cannot be switched off.
    bool switch_off(std::string& why);
    void switch_back();
    // At start: a keyboard found off is switched on again.
    void recover();

private:
    bool open_tty(std::string& why);

    std::string tty_;
    pc::unique_fd fd_;
    std::optional<long> saved_mode_;
};

}  // namespace agent
