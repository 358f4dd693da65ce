// TIOCSTI on the console's tty, and the checks that tell at start whether it can work.
#include "agent/console_keyboard.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "agent/key_bytes.hpp"

namespace agent {
namespace {

constexpr int cap_sys_admin = 21;

bool has_sys_admin() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        unsigned long long caps = 0;
        std::istringstream(line.substr(7)) >> std::hex >> caps;
        return (caps >> cap_sys_admin) & 1;
    }
    return false;
}

// "0" when the kernel has TIOCSTI turned off; nothing on kernels without the setting.
std::string legacy_tiocsti() {
    std::ifstream f("/proc/sys/dev/tty/legacy_tiocsti");
    std::string value;
    f >> value;
    return value;
}

}  // namespace

std::string tty_of_vcsa(const std::string& vcsa_device) {
    const std::string prefix = "/dev/vcsa";
    if (vcsa_device.rfind(prefix, 0) != 0) return {};
    const std::string number = vcsa_device.substr(prefix.size());
    for (char c : number)
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    return "/dev/tty" + (number.empty() ? std::string("0") : number);
}

std::unique_ptr<console_keyboard> console_keyboard::open(const std::string& vcsa_device, std::string& why_not) {
    const std::string tty = tty_of_vcsa(vcsa_device);
    if (tty.empty()) {
        why_not = vcsa_device + " is not named /dev/vcsaN, so its tty is not known";
        return nullptr;
    }
    if (legacy_tiocsti() == "0") {
        why_not = "the kernel has typing into terminals (TIOCSTI) turned off; "
                  "sysctl dev.tty.legacy_tiocsti=1 turns it on";
        return nullptr;
    }
    if (!has_sys_admin()) {
        why_not = "typing into " + tty + " (TIOCSTI) needs CAP_SYS_ADMIN: run the agent as root";
        return nullptr;
    }
    pc::unique_fd fd(::open(tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        why_not = "cannot open " + tty + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<console_keyboard>(opened{}, std::move(fd));
}

std::size_t console_keyboard::type(std::span<const station::key_press> keys) {
    std::size_t typed = 0;
    for (const station::key_press& k : keys) {
        for (char c : terminal_bytes(k, terminal_kind::linux_console))
            if (::ioctl(tty_.get(), TIOCSTI, &c) != 0) return typed;
        ++typed;
    }
    return typed;
}

}  // namespace agent
