// Draws Olvo's icon at every size it ships in: a loudspeaker sending sound
// waves, with the red dot of a recording, on a tile shaped like Stampwell's.
// Not part of the build; run it when the picture changes:
//   g++ -std=c++20 -fPIC draw_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_icons
//   QT_QPA_PLATFORM=offscreen /tmp/draw_icons recorder/icons
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

void drawIcon(QPainter& p, int size) {
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    const bool tiny = size < 32;

    // tile
    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0, QColor(0x2E, 0x4A, 0x5E));
    tile.setColorAt(1, QColor(0x15, 0x26, 0x33));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // loudspeaker: the magnet and the cone
    const QColor speaker(0xEE, 0xF1, 0xF4);
    p.setBrush(speaker);
    p.drawRoundedRect(QRectF(40, 108, 40, 64), 6, 6);
    QPainterPath cone;
    cone.moveTo(76, 108);
    cone.lineTo(128, 66);
    cone.lineTo(128, 214);
    cone.lineTo(76, 172);
    cone.closeSubpath();
    p.drawPath(cone);

    // sound waves
    const int waves = tiny ? 2 : 3;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x5C, 0xB8, 0xF2), tiny ? 20 : 14, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < waves; ++i) {
        const double radius = 36 + i * (tiny ? 34 : 28);
        const QRectF arc(132 - radius, 140 - radius, 2 * radius, 2 * radius);
        p.drawArc(arc, -42 * 16, 84 * 16);
    }

    // the recording's red dot
    p.setPen(tiny ? Qt::NoPen : QPen(QColor(0xFF, 0xFF, 0xFF), 6));
    p.setBrush(QColor(0xE0, 0x2B, 0x2B));
    const double dot = tiny ? 32 : 24;
    p.drawEllipse(QPointF(206, 50), dot, dot);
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
        if (!image.save(QStringLiteral("%1/olvo-%2.png").arg(folder).arg(size))) return 1;
    }
    return 0;
}
