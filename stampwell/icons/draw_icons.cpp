// Draws Stampwell's icon at every size it ships in: a clock over a subtitle
// strip on a blue tile. Not part of the build; run it when the picture changes:
//   g++ -std=c++20 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_icons
//   QT_QPA_PLATFORM=offscreen /tmp/draw_icons stampwell/icons
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

void drawIcon(QPainter& p, int size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    const bool tiny = size < 32;

    // tile
    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0, QColor(0x2B, 0x64, 0xB0));
    tile.setColorAt(1, QColor(0x17, 0x3A, 0x6E));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // clock face
    const QPointF centre(128, 106);
    const double radius = tiny ? 78 : 72;
    p.setBrush(QColor(0xFA, 0xFB, 0xFD));
    p.setPen(QPen(QColor(0x0E, 0x26, 0x4A), tiny ? 14 : 8));
    p.drawEllipse(centre, radius, radius);
    if (!tiny) {
        p.setPen(QPen(QColor(0x3A, 0x4A, 0x60), 7, Qt::SolidLine, Qt::RoundCap));
        for (int hour = 0; hour < 12; ++hour) {
            const double a = hour * M_PI / 6;
            const double inner = hour % 3 == 0 ? radius - 22 : radius - 15;
            p.drawLine(QPointF(centre.x() + inner * std::sin(a), centre.y() - inner * std::cos(a)),
                       QPointF(centre.x() + (radius - 9) * std::sin(a), centre.y() - (radius - 9) * std::cos(a)));
        }
    }
    // hands at ten past ten
    auto hand = [&](double minutes, double length, double width, QColor colour) {
        const double a = minutes * M_PI / 30;
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, QPointF(centre.x() + length * std::sin(a), centre.y() - length * std::cos(a)));
    };
    hand(50.8, radius * 0.52, tiny ? 18 : 12, QColor(0x0E, 0x26, 0x4A));
    hand(10, radius * 0.78, tiny ? 14 : 9, QColor(0x0E, 0x26, 0x4A));
    if (!tiny) hand(33, radius * 0.82, 4, QColor(0xD8, 0x2A, 0x2A));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD8, 0x2A, 0x2A));
    p.drawEllipse(centre, tiny ? 10 : 8, tiny ? 10 : 8);

    // subtitle strip with two lines of "text"
    p.setBrush(QColor(0xFF, 0xCE, 0x3A));
    p.drawRoundedRect(QRectF(34, 190, 188, 44), 12, 12);
    p.setBrush(QColor(0x1A, 0x1A, 0x1A));
    if (tiny) {
        p.drawRect(QRectF(56, 204, 144, 16));
    } else {
        p.drawRoundedRect(QRectF(52, 200, 64, 10), 5, 5);
        p.drawRoundedRect(QRectF(124, 200, 80, 10), 5, 5);
        p.drawRoundedRect(QRectF(76, 216, 104, 10), 5, 5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        drawIcon(p, size);
        p.end();
        if (!image.save(QStringLiteral("%1/stampwell-%2.png").arg(folder).arg(size))) return 1;
    }
    return 0;
}
