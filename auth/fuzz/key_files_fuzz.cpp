// libFuzzer target for the files that hold keys: any bytes as an identity's
// private and public files, a station's authorised consoles and a console's known stations
// (each written as a private file of this process and read as the programs read it), and as a
// public key line. Nothing may read out of bounds or leak, and a refusal is a reason, never a
// crash.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/identity.hpp"
#include "auth/key_lists.hpp"

namespace {

// A folder of this process's own, private, for the files each input becomes.
const std::string& folder() {
    static const std::string path = [] {
        char name[] = "/tmp/kestro-key-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        if (!made) std::abort();
        return std::string(made);
    }();
    return path;
}

void write_private(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = folder() + "/key";
    write_private(file, data, size);
    write_private(auth::public_file_of(file), data, size);
    std::string error;
    (void)auth::load_identity(file, error);
    (void)auth::authorised_consoles::load(file, error);
    (void)auth::known_stations::load(file, error);
    (void)auth::parse_public_key_line(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
