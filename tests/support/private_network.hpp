// A network namespace of the test's own, so that end-to-end tests can use addresses other than
// loopback (a second station, a multi-homed agent) without touching the machine's network.
// The namespace is the calling thread's (and every process it starts from then on); each test
// runs in its own process, so it ends with the test.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Enters a new network namespace with loopback up, holding besides 127.0.0.1 each of
// `addresses` (IPv4, with their prefix, e.g. "10.77.0.1/24"). False, with the
// reason in `why`, when that cannot be done (not root, no `ip`): the test should skip.
bool enter_private_network(const std::vector<std::string>& addresses, std::string& why);

// Inside such a namespace: a network card `name` with the hardware address `hardware` holding
// `address` (with its prefix), up: one end of a veth pair (its other end, `name` with "p", up
// too), since a container may lack the dummy device. False, with the reason, when it cannot.
bool add_network_card(const std::string& name, const std::string& hardware, const std::string& address, std::string& why);

}  // namespace test_support
