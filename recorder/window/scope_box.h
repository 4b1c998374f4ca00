#pragma once
// A small oscilloscope box, 120 x 36 pixels outside: a thin border around a
// black picture of 118 x 34. The level meter hands it the trace to show.

#include <QImage>
#include <QWidget>

class QPainter;

#include <vector>

class ScopeBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int outerWidth = 120;
    static constexpr int outerHeight = 36;
    static constexpr int border = 1;
    static constexpr int canvasWidth = outerWidth - 2 * border;
    static constexpr int canvasHeight = outerHeight - 2 * border;
    static constexpr QRgb background = 0xff000000;     // black
    static constexpr QRgb traceColour = 0xffff8000;    // orange (255, 128, 0)

    explicit ScopeBox(QWidget* parent = nullptr);

    // The picture shown inside the border, in pixels (0,0 top left), with the
    // latest trace drawn on it (made when asked for: the window is painted
    // without it).
    const QImage& canvas() const;
    int innerWidth() const { return canvas_.width(); }
    int innerHeight() const { return canvas_.height(); }
    // Fills the canvas with the background colour.
    void clear();
    // The trace through these points on the background. Nothing is drawn now:
    // the picture is made when it is painted or looked at, so a window that is
    // hidden or minimised draws nothing, and a trace like the one shown (a
    // silent input's flat line) is not drawn or painted again.
    void showTrace(std::vector<QPoint> points);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect inside() const;  // the picture's place inside the border
    void drawTrace(QPainter& painter) const;

    mutable QImage canvas_;
    std::vector<QPoint> trace_;
    mutable bool traceDrawn_ = true;
};
