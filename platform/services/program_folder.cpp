/*
 * Finds the folder through the kernel's link to the running executable, unless an override is set;
 * an unreadable link falls back to the current directory.
 */
#include "platform/services/program_folder.h"

namespace olvo::platform {
namespace {
std::filesystem::path overridden;
}

std::filesystem::path programFolder() {
    if (!overridden.empty()) return overridden;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

void setProgramFolder(const std::filesystem::path& folder) { overridden = folder; }

}  // namespace olvo::platform
