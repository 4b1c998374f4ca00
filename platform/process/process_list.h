#pragma once
// The running processes of the machine, read from /proc.

#include <string_view>

namespace olvo::platform {

// True when a process runs whose executable's base name is exactly `name`
// (case-sensitive). Processes of other users whose executable cannot be read
// are judged by their command name.
bool isProcessRunning(std::string_view name);

}  // namespace olvo::platform
