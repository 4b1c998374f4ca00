#pragma once
#include <filesystem>

namespace olvo::platform {

// The folder that holds the running executable (settings, logs, helpers and
// the default background video live there).
std::filesystem::path programFolder();

// Tests point the program folder somewhere else; an empty path restores it.
void setProgramFolder(const std::filesystem::path& folder);

}  // namespace olvo::platform
