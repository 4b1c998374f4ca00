#pragma once
// A vertical LED bar meter: a column of segments, green at the bottom, yellow
// and red at the top, lit up to the level (0 to 100). It keeps no history:
// every setLevel() shows that level at once.

#include <QWidget>

class LedMeter : public QWidget {
    Q_OBJECT
public:
    explicit LedMeter(QWidget* parent = nullptr);

    // 0..100; values outside are clamped.
    void setLevel(int level);
    int level() const { return level_; }

    // How many of the segments the current level lights.
    int litSegments() const;
    static constexpr int segmentCount = 8;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int level_ = 0;
};
