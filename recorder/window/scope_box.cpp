#include "recorder/window/scope_box.h"

#include <QPaintEvent>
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
    // The border stays as it is: only the picture inside is painted again.
    update(inside());
}

QRect ScopeBox::inside() const { return {border, border, canvasWidth, canvasHeight}; }

// One call for all the segments: the same pixels as one line after the other.
void ScopeBox::drawTrace(QPainter& painter) const {
    painter.fillRect(QRect(0, 0, canvasWidth, canvasHeight), QColor::fromRgb(background));
    painter.setPen(QColor::fromRgb(traceColour));
    std::vector<QLine> segments;
    segments.reserve(trace_.size());
    for (std::size_t i = 1; i < trace_.size(); ++i) segments.emplace_back(trace_[i - 1], trace_[i]);
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
}

const QImage& ScopeBox::canvas() const {
    if (!traceDrawn_) {
        traceDrawn_ = true;
        QPainter painter(&canvas_);
        drawTrace(painter);
    }
    return canvas_;
}

QSize ScopeBox::sizeHint() const { return {outerWidth, outerHeight}; }

// The trace is drawn straight onto the window, not through the canvas, which
// is made only when it is looked at.
void ScopeBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!inside().contains(event->rect())) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    painter.setClipRect(inside());
    painter.translate(border, border);
    drawTrace(painter);
}
