/*
 * Holds the latest trace as points and turns it into pixels only when someone asks for the
 * picture. showTrace stores the points and requests a repaint; paintEvent then calls canvas(),
 * which draws whatever is still pending. Several traces arriving before one paint therefore cost a
 * single drawing, of the last one.
 */
#include "recorder/shell/scope_box.h"

#include <QPainter>

ScopeBox::ScopeBox(QWidget* parent)
    : QWidget(parent), canvas_(canvasWidth, canvasHeight, QImage::Format_RGB32) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clear();
}

void ScopeBox::clear() {
    trace_.clear();
    traceDrawn_ = true;
    canvas_.fill(background);
}

void ScopeBox::showTrace(std::vector<QPoint> points) {
    if (points == trace_) return;
    trace_ = std::move(points);
    traceDrawn_ = false;
    update();
}

void ScopeBox::drawPendingTrace() const {
    if (traceDrawn_) return;
    traceDrawn_ = true;
    canvas_.fill(background);
    QPainter painter(&canvas_);
    painter.setPen(QColor::fromRgb(traceColour));
    // One call for all the segments: the same pixels as one line after the other.
    std::vector<QLine> segments;
    segments.reserve(trace_.size());
    // Starting at 1 pairs each point with its predecessor: 118 points give 117 segments, and an
    // empty or one-point trace gives none, leaving just the background.
    for (std::size_t i = 1; i < trace_.size(); ++i) segments.emplace_back(trace_[i - 1], trace_[i]);
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
}

const QImage& ScopeBox::canvas() const {
    drawPendingTrace();
    return canvas_;
}

QSize ScopeBox::sizeHint() const { return {outerWidth, outerHeight}; }

void ScopeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawImage(border, border, canvas());
}
