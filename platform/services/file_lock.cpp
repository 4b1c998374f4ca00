#include "platform/services/file_lock.h"

#include <cerrno>
#include <fcntl.h>

namespace olvo::platform {

std::error_code tryLockExclusive(int fd) {
    // Locks of the open file description (not of the process), so that two
    // opens within one process exclude each other as well.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        return {errno, std::system_category()};
    }
    return {};
}

bool isHeldElsewhere(const std::error_code& error) {
    return error == std::errc::resource_unavailable_try_again || error == std::errc::permission_denied;
}

}  // namespace olvo::platform

#include <unistd.h>

namespace olvo::platform {

std::unique_ptr<HeldLock> HeldLock::take(const std::filesystem::path& file, std::error_code& error) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Not "held elsewhere": the file itself cannot be opened.
        error = errno == EACCES ? std::make_error_code(std::errc::operation_not_permitted)
                                : std::error_code(errno, std::system_category());
        return nullptr;
    }
    error = tryLockExclusive(fd);
    if (error) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<HeldLock>(new HeldLock(fd));
}

HeldLock::~HeldLock() { ::close(fd_); }

// Asks without taking the lock (a probe that took it would make the holder's
// own attempt fail for that moment), and needs only to read the file: the
// service's lock file may belong to another user.
bool isLockedByOthers(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    int result;
    while ((result = ::fcntl(fd, F_OFD_GETLK, &probe)) != 0 && errno == EINTR) {
    }
    ::close(fd);
    return result == 0 && probe.l_type != F_UNLCK;
}

}  // namespace olvo::platform
