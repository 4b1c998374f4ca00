#pragma once
// Runs a real program as a child process and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace olvo::test {

struct ProcessResult {
    int exitStatus = -1;  // exit code, or 128 + signal number
    std::string out;
    std::string err;
};

// argv[0] is the program's path. The child runs in `workDir` when given.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::filesystem::path& workDir = {});

// A fresh, empty folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);
// Names of the entries of a folder, sorted.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

}  // namespace olvo::test
