// The level meter and scope widgets as they are painted on screen.

#include "recorder/window/led_meter.h"
#include "recorder/window/scope_box.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/event_counter.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace olvo::test;

namespace {

// Checks both widgets by the pixels they paint. The meter tests set a level, grab the widget and
// scan its middle column with the colour predicates. The scope test compares exact pixels of the
// grab and of the widget's own canvas, then counts paint events. Each test calls testApplication()
// first, because a QWidget cannot be built before a QApplication exists.
bool isLitGreen(const QColor& c) { return c.green() > 150 && c.red() < 120; }
bool isLitRed(const QColor& c) { return c.red() > 150 && c.green() < 100; }
bool isBright(const QColor& c) { return std::max({c.red(), c.green(), c.blue()}) > 120; }

// Whether a pixel of the middle column between the rows `from` and `to` is so.
template <typename Test>
bool anyInColumn(const QImage& picture, int from, int to, Test test) {
    // `to` is excluded, so the full height can be passed without reading past the last row; an
    // empty range gives false.
    for (int y = from; y < to; ++y)
        if (test(picture.pixelColor(picture.width() / 2, y))) return true;
    return false;
}

TEST(LedMeter, LightsSegmentsFromTheBottomUpToTheLevel) {
    testApplication();
    LedMeter meter;
    meter.resize(meter.sizeHint());
    const int h = meter.height();
    // Row 0 is the top, so with a height of 100 the lower quarter is rows 75 to 99 and the upper
    // one rows 0 to 24.
    const int lowerQuarter = h * 3 / 4;
    const int upperQuarter = h / 4;

    meter.setLevel(0);
    QImage picture = meter.grab().toImage();
    EXPECT_FALSE(anyInColumn(picture, 1, h - 1, isBright));  // inside the frame

    meter.setLevel(50);
    picture = meter.grab().toImage();
    EXPECT_TRUE(anyInColumn(picture, lowerQuarter, h, isLitGreen));
    EXPECT_FALSE(anyInColumn(picture, 1, upperQuarter, isBright));

    meter.setLevel(100);
    picture = meter.grab().toImage();
    EXPECT_TRUE(anyInColumn(picture, lowerQuarter, h, isLitGreen));
    EXPECT_TRUE(anyInColumn(picture, 0, upperQuarter, isLitRed));
}

TEST(LedMeter, LevelIsKeptWithinZeroToHundred) {
    testApplication();
    LedMeter meter;
    meter.setLevel(250);
    EXPECT_EQ(meter.level(), 100);
    EXPECT_EQ(meter.litSegments(), LedMeter::segmentCount);
    meter.setLevel(-3);
    EXPECT_EQ(meter.level(), 0);
    EXPECT_EQ(meter.litSegments(), 0);
}


TEST(ScopeBox, ShowsItsTraceInsideTheBorderAndPaintsOnlyAChangedOne) {
    testApplication();
    ScopeBox scope;
    scope.resize(scope.sizeHint());
    // 120 x 36 outside, a one-pixel border around the picture
    EXPECT_EQ(scope.size(), QSize(120, 36));
    EXPECT_EQ(scope.innerWidth(), 118);
    EXPECT_EQ(scope.innerHeight(), 34);
    const std::vector<QPoint> flat{{0, 17}, {117, 17}};
    scope.showTrace(flat);
    const QImage picture = scope.grab().toImage();
    ASSERT_EQ(picture.size(), QSize(120, 36));
    // Trace points count from inside the border, so (60, 17) lies at (61, 18) in the grab;
    // canvas() below takes them unshifted.
    EXPECT_EQ(picture.pixel(1 + 60, 1 + 17), ScopeBox::traceColour);
    EXPECT_EQ(picture.pixel(1 + 60, 1 + 5), ScopeBox::background);
    EXPECT_NE(picture.pixel(0, 1 + 17), ScopeBox::traceColour);  // the border

    scope.show();
    // Delivers the paint events of the first showing before the counter exists, so that they are
    // not counted.
    QCoreApplication::processEvents();
    EventCounter counter(&scope, QEvent::Paint);
    scope.showTrace(flat);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 0) << "the same trace was painted again";
    scope.showTrace({{0, 17}, {60, 5}, {117, 17}});
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(scope.canvas().pixel(60, 5), ScopeBox::traceColour);
    // The old flat line ran through this point, so background here shows that the new trace
    // replaced it.
    EXPECT_EQ(scope.canvas().pixel(60, 17), ScopeBox::background);

    scope.clear();
    EXPECT_EQ(scope.grab().toImage().pixel(1 + 60, 1 + 17), ScopeBox::background);
}

}  // namespace
