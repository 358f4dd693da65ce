// Writing the identity, creating the configuration folder (mode 0700) when it is the default.
#include "watch/ui/new_identity.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "auth/identity.hpp"

namespace watch {
namespace {

// The folders on the way to the default identity, made private to their owner.
bool make_configuration_folder(std::string& error) {
    const std::string folder = auth::configuration_folder();
    const std::string parent = folder.substr(0, folder.rfind('/'));
    for (const std::string& f : {parent, folder}) {
        if (::mkdir(f.c_str(), 0700) != 0 && errno != EEXIST) {
            error = f + ": cannot create it: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

int make_new_identity() {
    const std::string path = auth::identity_path();
    std::string error;
    const char* set = std::getenv("KESTRO_IDENTITY");
    if (!(set && *set) && !make_configuration_folder(error)) {
        std::fprintf(stderr, "kestro-watch: %s\n", error.c_str());
        return 2;
    }
    if (!auth::write_new_identity(path, auth::default_comment(), error)) {
        std::fprintf(stderr, "kestro-watch: %s\n", error.c_str());
        return 2;
    }
    const auto pair = auth::load_identity(path, error);
    if (!pair) {
        std::fprintf(stderr, "kestro-watch: %s\n", error.c_str());
        return 2;
    }
    std::printf("The identity of this console is in %s (private) and %s (public):\n%s\n"
                "Its fingerprint is %s.\n"
                "A station takes control from this console once this public key line is in its authorised consoles.\n",
                path.c_str(), auth::public_file_of(path).c_str(),
                auth::public_key_line(pair->public_key, auth::default_comment()).c_str(),
                auth::fingerprint(pair->public_key).c_str());
    return 0;
}

}  // namespace watch
