/*
 * Makes writes run out of room, either on a small tmpfs or by a size limit on the files of the
 * process, and undoes this in the destructors.
 */
#include "tests/support/small_disk.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace olvo::test {

SmallDisk::SmallDisk(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // A failed mount does not throw; the caller has to ask mounted().
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Detached, so that a file a failed test left open cannot keep it mounted.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

// Needs a mounted disk, as it fills whatever file system holds the folder. With 1048576 bytes free
// and 10000 asked for, it writes 1038576: 253 full blocks and one of 2288.
void SmallDisk::leaveFree(std::size_t bytes) const {
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return;
    const std::size_t free = static_cast<std::size_t>(disk.f_bavail) * disk.f_frsize;
    if (free <= bytes) return;
    const int fd = ::open((folder_ / "kitolto").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'x');
    std::size_t left = free - bytes;
    while (left > 0) {
        const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
        if (n <= 0) break;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // Ignored before the limit is set, because SIGXFSZ ends the process by default; the destructor
    // goes the other way round.
    signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before_;
    // Only the soft limit changes, so the old one can be restored without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signalBefore_);
}

}  // namespace olvo::test
