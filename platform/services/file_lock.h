#pragma once
// Advisory locks on open files, so that two running programs can tell that a
// file is in use by the other (for example the day's event log).

#include <system_error>

namespace olvo::platform {

// Takes an exclusive lock on the whole file open as `fd` (open for writing),
// without waiting. The lock belongs to the open file and lasts until the file
// is closed. Fails with an error for which isHeldElsewhere() is true when
// another open of the file, in this or another process, holds a lock on it.
std::error_code tryLockExclusive(int fd);

bool isHeldElsewhere(const std::error_code& error);

}  // namespace olvo::platform

#include <filesystem>
#include <memory>

namespace olvo::platform {

// The file in a station folder that the service holds while it runs the
// station, so that a window (or another service) leaves the folder alone.
inline constexpr const char* kServiceLockFile = "olvod.lock";

// An exclusive lock on a file, held until the object is destroyed.
class HeldLock {
public:
    // Creates the file when it is missing. Nothing when the lock cannot be
    // taken (isHeldElsewhere(error) when someone else holds it; a file that
    // cannot be opened gives another error).
    static std::unique_ptr<HeldLock> take(const std::filesystem::path& file, std::error_code& error);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    explicit HeldLock(int fd) : fd_(fd) {}
    int fd_;
};

// True when someone holds a lock on the file; a missing file is held by nobody.
bool isLockedByOthers(const std::filesystem::path& file);

}  // namespace olvo::platform
