#include "platform/process/process_list.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace olvo::platform {
namespace {

bool isPid(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Base name of the executable; "(deleted)" is added by the kernel when the
// program file was replaced while running, which does not make it another program.
std::string executableName(const std::filesystem::path& processDir) {
    std::error_code ec;
    std::string target = std::filesystem::read_symlink(processDir / "exe", ec).filename().string();
    if (!ec) {
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
        return target;
    }
    // Not ours to read: the kernel's command name (at most 15 characters).
    std::ifstream comm(processDir / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

bool isProcessRunning(std::string_view name) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        if (!isPid(it->path().filename().string())) continue;
        if (executableName(it->path()) == name) return true;
    }
    return false;
}

}  // namespace olvo::platform
