#pragma once
// An output file held under an advisory write lock (an OFD lock, so that a
// second writer in this process or in any other one is refused as well).

#include <string>

namespace olvo::encoder {

class LockedOutput {
public:
    // Opens (creating it when missing) and locks the file. A file another
    // writer holds is left untouched and fails with kFileInUse; a file that
    // holds data (an earlier recording) is never emptied: kFileExists; other
    // failures carry the matching number (kPathNotFound, kAccessDenied, ...).
    // With `mustBeNew` a file that exists is never opened: kFileExists.
    explicit LockedOutput(const std::string& path, bool mustBeNew = false);
    ~LockedOutput();  // closing the file releases the lock
    LockedOutput(const LockedOutput&) = delete;
    LockedOutput& operator=(const LockedOutput&) = delete;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// True while some writer holds the lock on the file.
bool isOutputLocked(const std::string& path);

}  // namespace olvo::encoder
