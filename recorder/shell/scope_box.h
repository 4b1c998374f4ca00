#pragma once
// A small oscilloscope box, 120 x 36 pixels outside: a thin border around a
// black picture of 118 x 34. The level meter draws its trace into canvas()
// and then calls update().

#include <QImage>
#include <QWidget>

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

    // The picture shown inside the border, in pixels (0,0 top left).
    QImage& canvas() { return canvas_; }
    const QImage& canvas() const { return canvas_; }
    int innerWidth() const { return canvas_.width(); }
    int innerHeight() const { return canvas_.height(); }
    // Fills the canvas with the background colour.
    void clear();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage canvas_;
};
