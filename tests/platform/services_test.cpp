#include "platform/services/clock.h"
#include "platform/services/program_folder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

using namespace olvo;

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
    // the tests are built into build/tests
    EXPECT_EQ(platform::programFolder().filename(), "tests");
    EXPECT_TRUE(std::filesystem::exists(platform::programFolder() / "services_test"));
    platform::setProgramFolder("/tmp/elsewhere");
    EXPECT_EQ(platform::programFolder(), "/tmp/elsewhere");
    platform::setProgramFolder({});
    EXPECT_EQ(platform::programFolder().filename(), "tests");
}

TEST(Clock, FakeClockStandsInWhileItLives) {
    const QDateTime before = platform::clock().now();
    {
        test::FakeClock fake(QDateTime(QDate(2024, 1, 15), QTime(23, 59, 58)));
        fake.advance(2000);
        EXPECT_EQ(platform::clock().now(), QDateTime(QDate(2024, 1, 16), QTime(0, 0, 0)));
    }
    EXPECT_GE(platform::clock().now(), before);
    EXPECT_LT(before.secsTo(platform::clock().now()), 5);
}
