// open() with O_NONBLOCK, then fstat() on what was opened: the checks are made on the file that
// is read, and opening a FIFO with no writer returns at once instead of waiting for one.
#include "auth/private_file.hpp"

#include <fcntl.h>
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

std::string octal_mode(mode_t mode) {
    return std::to_string((mode >> 6) & 7) + std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
}

// Why `st` may not be trusted as `trust` asks; empty when it may.
std::string distrust(const struct stat& st, file_trust trust) {
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    const uid_t me = ::geteuid();
    const bool root_may_own = trust == file_trust::listed || trust == file_trust::credential;
    if (st.st_uid != me && !(root_may_own && st.st_uid == 0))
        return "is owned by user " + std::to_string(st.st_uid) + ", not by user " + std::to_string(me) +
               " who runs this program";
    if (trust == file_trust::secret && (st.st_mode & (S_IRWXG | S_IRWXO)))
        return "is open to group or others (mode " + octal_mode(st.st_mode) + "); make it private with chmod 600";
    if (trust == file_trust::listed && (st.st_mode & (S_IWGRP | S_IWOTH)))
        return "can be changed by group or others (mode " + octal_mode(st.st_mode) + "); chmod go-w it";
    return {};
}

}  // namespace

std::optional<std::string> read_checked_file(const std::string& path, file_trust trust, std::size_t most,
                                             std::string& error) {
    closing_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = path + ": cannot open it: " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
        error = path + ": cannot read its status: " + std::strerror(errno);
        return std::nullopt;
    }
    if (const std::string why = distrust(st, trust); !why.empty()) {
        error = path + " " + why;
        return std::nullopt;
    }
    if (static_cast<std::size_t>(st.st_size) > most) {
        error = path + " is too large for what it should hold (" + std::to_string(st.st_size) + " bytes)";
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": cannot read it: " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    return content;
}

bool write_new_file(const std::string& path, const std::string& content, unsigned mode, std::string& error) {
    closing_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        error = errno == EEXIST ? path + " already exists (a key file is never overwritten)"
                                : path + ": cannot create it: " + std::strerror(errno);
        return false;
    }
    // The umask may only take permissions away; the mode is asked again in case it was wider.
    bool written = ::fchmod(fd.get(), mode) == 0;
    std::size_t done = 0;
    while (written && done < content.size()) {
        const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) done += static_cast<std::size_t>(n);
    }
    if (!written || ::fsync(fd.get()) != 0) {
        error = path + ": cannot write it: " + std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace auth
