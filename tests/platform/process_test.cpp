// Starting programs by argument vector, and finding a running program by name.
#include "platform/process/launcher.h"
#include "platform/process/process_list.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

using namespace olvo;
using namespace std::chrono_literals;

namespace {

// Polls, so a child that hangs makes the test fail with an empty optional instead of blocking it
// for good.
std::optional<int> waitForExit(const platform::ChildProcess& child, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!child.exitStatus() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    // Asked once more, so an exit during the last sleep still counts.
    return child.exitStatus();
}

// A copy of /bin/sleep under another name: a real process whose executable has that name.
std::filesystem::path sleeperNamed(const test::TempDir& dir, const std::string& name) {
    const auto path = dir / name;
    // copy_file throws when the target exists, so a name can be used once per directory.
    std::filesystem::copy_file("/bin/sleep", path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace

TEST(Launcher, HandsEveryArgumentOverUnchangedWithoutAShell) {
    test::TempDir dir;
    // Each command would leave a file x1, x2 or x3 if a shell expanded it. The blank, the quotes
    // and the empty string show whether arguments are split, altered or dropped.
    const std::string hostile[] = {"a b", "$(touch " + (dir / "x1").string() + ")", "`touch " + (dir / "x2").string() + "`",
                                   "; touch " + (dir / "x3").string(), "'\"", ""};
    const auto out = dir / "args";
    // sh -c takes the first argument after the script as $0, here the output file, and the rest as
    // "$@". Each is printed with a newline, so the empty one gives an empty line.
    std::vector<std::string> arguments{"-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0\"", out.string()};
    arguments.insert(arguments.end(), std::begin(hostile), std::end(hostile));
    const platform::LaunchResult started = platform::launchDetached("/bin/sh", arguments);
    ASSERT_TRUE(started) << started.error;
    // The output file is complete only once the script has ended.
    EXPECT_EQ(waitForExit(*started.child), 0);
    std::string expected;
    for (const std::string& a : hostile) expected += a + "\n";
    EXPECT_EQ(test::readFileBytes(out), expected);
    for (const char* name : {"x1", "x2", "x3"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

TEST(Launcher, ReportsAMissingProgramAndKeepsExitStatuses) {
    const platform::LaunchResult missing = platform::launchDetached("/nonexistent/olvo-player", {"x"});
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.error.empty());

    const platform::LaunchResult failing = platform::launchDetached("/bin/sh", {"-c", "exit 7"});
    ASSERT_TRUE(failing);
    EXPECT_EQ(waitForExit(*failing.child), 7);

    // A program name without a folder is looked up in PATH.
    const platform::LaunchResult fromPath = platform::launchDetached("true", {});
    ASSERT_TRUE(fromPath) << fromPath.error;
    EXPECT_EQ(waitForExit(*fromPath.child), 0);
}

TEST(ProcessList, FindsARunningProgramByItsExecutablesBaseNameOnly) {
    test::TempDir dir;
    // Rules out such a program running beforehand, which would make the later hit worthless.
    EXPECT_FALSE(platform::isProcessRunning("olvotestidx"));
    const platform::LaunchResult sleeper =
        platform::launchDetached(sleeperNamed(dir, "olvotestidx").string(), {"30"});
    // Should the test stop early, the sleeper ends by itself after 30 seconds.
    ASSERT_TRUE(sleeper) << sleeper.error;
    EXPECT_TRUE(platform::isProcessRunning("olvotestidx"));
    EXPECT_FALSE(platform::isProcessRunning("olvotest")) << "a prefix is another name";
    EXPECT_FALSE(platform::isProcessRunning("OLVOTESTIDX")) << "names are case-sensitive";
    ::kill(sleeper.child->pid(), SIGTERM);
    // A child ended by a signal reports 128 plus the signal's number, as shells do: 143 for
    // SIGTERM, which is 15. The wait also has to come before the last check, as kill returns
    // without waiting for the end.
    EXPECT_EQ(waitForExit(*sleeper.child), 128 + SIGTERM);
    EXPECT_FALSE(platform::isProcessRunning("olvotestidx"));
}
