#pragma once
// Starting helper programs (the timecode writer, job scripts, the player, the
// file manager) the way a document launcher does: in the background, without
// waiting, never through a shell. Arguments go to the program as they are, so
// no blank, quote or `$( )` in a path can change what runs.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace olvo::platform {

// A started child. A thread of ours reaps it when it ends, so no zombie is
// left behind, and keeps its exit status for whoever wants to look.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid() const { return pid_; }
    // Exit code, or 128 + signal number; empty while the child runs.
    std::optional<int> exitStatus() const;
    void setExitStatus(int status);

private:
    pid_t pid_;
    std::atomic<int> status_{-1};
};

enum class ChildOutput {
    Discard,  // "hidden": standard input, output and error on /dev/null
    Inherit,  // the child shares ours (a player's messages go to our journal)
};

struct LaunchResult {
    std::shared_ptr<ChildProcess> child;  // null when the program could not be started
    std::string error;                    // why not, in the system's words
    explicit operator bool() const { return child != nullptr; }
};

// Starts `program` with `arguments` (argv[1..]). A program name without a
// slash is looked up in PATH.
LaunchResult launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                            ChildOutput output = ChildOutput::Discard);

}  // namespace olvo::platform
