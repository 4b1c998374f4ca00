/*
 * Turns a level into a count of lit segments and paints the column from that count alone.
 * setLevel() stores the level and requests a repaint, which later reads the stored level back
 * through litSegments().
 */
#include "recorder/window/led_meter.h"

#include <QPainter>

#include <algorithm>

namespace {

// Segment colours from the bottom: green for the usual level, yellow near
// full scale, red for the top segment.
QColor segmentColour(int index, bool lit) {
    QColor colour;
    if (index >= LedMeter::segmentCount - 1)
        colour = QColor(235, 40, 30);
    else if (index >= LedMeter::segmentCount - 3)
        colour = QColor(245, 200, 20);
    else
        colour = QColor(40, 215, 60);
    return lit ? colour : colour.darker(420);
}

}  // namespace

LedMeter::LedMeter(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent() must cover every pixel itself; its first
    // fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LedMeter::setLevel(int level) {
    level = std::clamp(level, 0, 100);
    if (level == level_) return;
    const int litBefore = litSegments();
    level_ = level;
    // Only a change of the lit segments changes the picture.
    if (litSegments() != litBefore) update();
}

// Rounds to the nearest segment: level 6 gives 98 / 100 = 0, 7 lights the first, and 94 lights all
// eight.
int LedMeter::litSegments() const { return (level_ * segmentCount + 50) / 100; }

QSize LedMeter::sizeHint() const { return {21, 34}; }
QSize LedMeter::minimumSizeHint() const { return sizeHint(); }

void LedMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 20));
    const int margin = 3;
    const int gap = 1;
    const int usable = height() - 2 * margin;
    // The added gap lets the top segment end exactly at the margin: at height 34, pitch is 29 / 8
    // = 3.625.
    const double pitch = double(usable + gap) / segmentCount;
    const int lit = litSegments();
    for (int i = 0; i < segmentCount; ++i) {
        const int bottom = height() - margin - int(i * pitch);
        const int top = height() - margin - int((i + 1) * pitch) + gap;
        painter.fillRect(QRect(QPoint(margin, top), QPoint(width() - margin - 1, bottom - 1)),
                         segmentColour(i, i < lit));
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
