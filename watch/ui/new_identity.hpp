// kestro-watch --new-identity: makes this console's key pair, where the console and the
// overview look for it (KESTRO_IDENTITY, else the configuration folder), and shows it.
#pragma once

namespace watch {

// Writes the pair and prints where, the public key line and its fingerprint; the exit code.
int make_new_identity();

}  // namespace watch
