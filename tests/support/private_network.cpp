// Entering a private network namespace with `ip`.
#include "tests/support/private_network.hpp"

#include <sched.h>

#include <cstdlib>

namespace test_support {

bool enter_private_network(const std::vector<std::string>& addresses, std::string& why) {
    if (::unshare(CLONE_NEWNET) != 0) return why = "cannot make a private network namespace (needs root)", false;
    if (std::system("ip link set lo up") != 0) return why = "cannot bring up loopback in the namespace", false;
    // On loopback: a dummy or veth interface needs kernel modules a container may not have,
    // and traffic between two local addresses goes through loopback anyway.
    for (const std::string& a : addresses) {
        if (std::system(("ip addr add " + a + " dev lo").c_str()) != 0)
            return why = "cannot give loopback the address " + a + " in the namespace", false;
    }
    return true;
}

bool add_network_card(const std::string& name, const std::string& hardware, const std::string& address, std::string& why) {
    const std::string peer = name + "p";
    const std::string steps[] = {
        "ip link add " + name + " type veth peer name " + peer,
        "ip link set " + name + " address " + hardware,
        "ip addr add " + address + " dev " + name,
        "ip link set " + peer + " up",
        "ip link set " + name + " up",
    };
    for (const std::string& step : steps)
        if (std::system((step + " 2>/dev/null").c_str()) != 0) return why = "cannot make a network card: " + step, false;
    return true;
}

}  // namespace test_support
