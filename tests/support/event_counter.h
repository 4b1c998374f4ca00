#pragma once
// Counts the events of one type an object receives; watching the application
// object counts them for every object of the program.

#include <QEvent>
#include <QObject>

namespace olvo::test {

class EventCounter : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

}  // namespace olvo::test
