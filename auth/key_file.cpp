// Making and reading key files with the checks that keep them private.
#include "auth/key_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace auth {
namespace {

class closing_fd {
public:
    explicit closing_fd(int fd) : fd_(fd) {}
    ~closing_fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    closing_fd(const closing_fd&) = delete;
    closing_fd& operator=(const closing_fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string failure(const std::string& path, const char* what) {
    return "key file " + path + ": " + what + ": " + std::strerror(errno);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool write_new_key(const std::string& path, std::string& error) {
    if (sodium_init() < 0) {
        error = "key file " + path + ": the random source cannot be started";
        return false;
    }
    closing_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        error = errno == EEXIST ? "key file " + path + " already exists (a key is never overwritten)"
                                : failure(path, "cannot create it");
        return false;
    }
    key k;
    randombytes_buf(k.data(), k.size());
    // The umask may only take permissions away; 0600 is asked again in case it was wider.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && write_all(fd.get(), k.data(), k.size()) &&
                         ::fsync(fd.get()) == 0;
    sodium_memzero(k.data(), k.size());
    if (!written) {
        error = failure(path, "cannot write it");
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

std::optional<key> load_key(const std::string& path, std::string& error) {
    closing_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        error = failure(path, "cannot open it");
        return std::nullopt;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
        error = failure(path, "cannot read its status");
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "key file " + path + " is not a regular file";
        return std::nullopt;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        error = "key file " + path + " is open to group or others (mode " +
                std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
                std::to_string(st.st_mode & 7) + "); make it private with chmod 600";
        return std::nullopt;
    }
    if (st.st_size != static_cast<off_t>(key_size)) {
        error = "key file " + path + " holds " + std::to_string(st.st_size) + " bytes, not " +
                std::to_string(key_size);
        return std::nullopt;
    }
    key k;
    std::size_t got = 0;
    while (got < k.size()) {
        const ssize_t n = ::read(fd.get(), k.data() + got, k.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = failure(path, "cannot read it");
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    return k;
}

}  // namespace auth
