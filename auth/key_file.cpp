// Making and reading key files with the checks that keep them private.
#include "auth/key_file.hpp"

#include "auth/private_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // Checked as every file holding a secret: a FIFO never hangs, another user's file is refused.
    auto content = read_checked_file(path, file_trust::secret, 4096, error);
    if (!content) {
        error = "key file " + error;
        return std::nullopt;
    }
    if (content->size() != key_size) {
        error = "key file " + path + " holds " + std::to_string(content->size()) + " bytes, not " +
                std::to_string(key_size);
        sodium_memzero(content->data(), content->size());
        return std::nullopt;
    }
    key k;
    std::copy(content->begin(), content->end(), k.begin());
    sodium_memzero(content->data(), content->size());
    return k;
}

}  // namespace auth
