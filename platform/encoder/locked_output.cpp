/*
 * Claims a recording file for one writer by a lock tied to the open descriptor. The constructor
 * opens, locks and then measures the file, and a failure after the open closes the descriptor
 * before throwing, since no destructor runs then. isOutputLocked asks about the same range without
 * taking a lock.
 */
#include "platform/encoder/locked_output.h"

#include "platform/encoder/encoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::encoder {
namespace {

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 reaches to the end of the file however far it grows, so sound appended later is
    // covered too.
    lock.l_len = 0;
    return lock;
}

}  // namespace

LockedOutput::LockedOutput(const std::string& path, bool mustBeNew) {
    if (path.empty()) throw EncoderError(kInvalidArgument, "The output file has no name.");
    // No O_TRUNC: a file another writer holds must not be emptied under it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (mustBeNew ? O_EXCL : 0), 0644);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EEXIST) throw EncoderError(kFileExists, path);
        throw EncoderError(fileFailure(error), path + ": " + std::strerror(error));
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EAGAIN || error == EACCES) throw EncoderError(kFileInUse, path);
        throw EncoderError(kFail, path + ": " + std::strerror(error));
    }
    // A recording already there is never emptied: the caller takes another
    // name. An empty file (one a failed start left) is used.
    struct stat status {};
    // Measured only once the lock is held: before that, another writer honouring it could still
    // fill the file.
    if (::fstat(fd_, &status) != 0 || status.st_size > 0) {
        const int error = errno;
        const bool holdsData = status.st_size > 0;
        ::close(fd_);
        fd_ = -1;
        if (holdsData) throw EncoderError(kFileExists, path);
        throw EncoderError(fileFailure(error), path + ": " + std::strerror(error));
    }
}

LockedOutput::~LockedOutput() {
    if (fd_ >= 0) ::close(fd_);
}

bool isOutputLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A write lock conflicts with read and write locks alike, so it finds either; the query sets
    // the type to F_UNLCK when nothing stands in the way.
    struct flock lock = wholeFile(F_WRLCK);
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

}  // namespace olvo::encoder
