#include "recorder/shell/scope_box.h"

#include <QPainter>

ScopeBox::ScopeBox(QWidget* parent)
    : QWidget(parent), canvas_(canvasWidth, canvasHeight, QImage::Format_RGB32) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clear();
}

void ScopeBox::clear() { canvas_.fill(background); }

QSize ScopeBox::sizeHint() const { return {outerWidth, outerHeight}; }

void ScopeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawImage(border, border, canvas_);
}
