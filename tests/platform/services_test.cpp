/*
 * Checks that the program folder defaults to the running executable's own and can be overridden
 * and reset, and that the clock follows the system time.
 */
#include "platform/services/clock.h"
#include "platform/services/program_folder.h"
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace olvo;

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
    // the tests are built into build/tests
    EXPECT_EQ(platform::programFolder().filename(), "tests");
    EXPECT_TRUE(std::filesystem::exists(platform::programFolder() / "services_test"));
    platform::setProgramFolder("/tmp/elsewhere");
    EXPECT_EQ(platform::programFolder(), "/tmp/elsewhere");
    // An empty path drops the override, which would otherwise outlast this test.
    platform::setProgramFolder({});
    EXPECT_EQ(platform::programFolder().filename(), "tests");
}

TEST(Clock, IsTheSystemTime) {
    EXPECT_LT(std::abs(platform::clock().now().secsTo(QDateTime::currentDateTime())), 5);
}
