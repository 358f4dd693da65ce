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

}  // namespace test_support
