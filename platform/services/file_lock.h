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
