#pragma once
// A full disk for the tests: a small tmpfs mounted on a folder (the tests run
// as root where they can). Where nothing can be mounted, the tests limit the
// size of the files a process may write instead (RLIMIT_FSIZE).

#include <cstddef>
#include <filesystem>
#include <sys/resource.h>

namespace olvo::test {

class SmallDisk {
public:
    // Mounts a file system of `bytes` on `folder` (created when missing).
    SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
    ~SmallDisk();  // unmounts
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Fills the disk with a file of its own until at most `bytes` are free.
    void leaveFree(std::size_t bytes) const;

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// While it lives, no file this process writes grows beyond `bytes`: a write
// past the limit fails with EFBIG (the signal it would raise is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*signalBefore_)(int) = nullptr;
};

}  // namespace olvo::test
