/*
 * Starts a program without waiting for it and lets its exit status be asked for later.
 * launchDetached spawns the child and hands it to a detached thread, which blocks in waitpid and
 * stores the result in the shared ChildProcess, where exitStatus picks it up.
 */
#include "platform/process/launcher.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace olvo::platform {

std::optional<int> ChildProcess::exitStatus() const {
    const int status = status_.load();
    // Negative means no status is stored yet; stored ones are never below 0.
    if (status < 0) return std::nullopt;
    return status;
}

void ChildProcess::setExitStatus(int status) { status_.store(status); }

namespace {

void reapInBackground(std::shared_ptr<ChildProcess> child) {
    // The captured pointer keeps the ChildProcess alive until its status is stored, even if the
    // caller drops its own. Waiting here also keeps the ended child from staying a zombie.
    std::thread([child] {
        int status = 0;
        pid_t rc;
        while ((rc = ::waitpid(child->pid(), &status, 0)) < 0 && errno == EINTR) {
        }
        if (rc < 0) {
            child->setExitStatus(255);  // reaped by someone else; its status is lost
            return;
        }
        // As shells report it: exit code 3 gives 3, death by SIGKILL (9) gives 137.
        child->setExitStatus(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }).detach();
}

}  // namespace

LaunchResult launchDetached(const std::string& program, const std::vector<std::string>& arguments,
                            ChildOutput output) {
    LaunchResult result;
    if (program.empty()) {
        result.error = std::strerror(ENOENT);
        return result;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // The list must end in null. Its pointers borrow from program and arguments, which outlive the
    // spawn call.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == ChildOutput::Discard) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a Ctrl+C meant for the recorder does not end the player.
    // Signals as a freshly started program expects them, whatever our threads block or ignore.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child's own pid its group id.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        result.error = std::strerror(rc);
        return result;
    }
    result.child = std::make_shared<ChildProcess>(pid);
    reapInBackground(result.child);
    return result;
}

}  // namespace olvo::platform
