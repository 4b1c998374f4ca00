#pragma once
// A clock that stands still until the test sets or moves it.
#include "platform/services/clock.h"

namespace olvo::test {

class FakeClock final : public platform::Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 1, 15), QTime(8, 0, 0))) : now_(start) {
        platform::setClock(this);
    }
    ~FakeClock() override { platform::setClock(nullptr); }
    QDateTime now() const override { return now_; }
    void set(const QDateTime& t) { now_ = t; }
    void setTime(const QTime& t) { now_.setTime(t); }
    void advance(qint64 milliseconds) { now_ = now_.addMSecs(milliseconds); }

private:
    QDateTime now_;
};

}  // namespace olvo::test
