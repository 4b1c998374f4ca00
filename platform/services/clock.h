#pragma once
// The current date and time. Every time comparison of the programs reads it,
// so that tests can set the time of day and move it.

#include <QDateTime>

namespace olvo::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time, to the millisecond.
    virtual QDateTime now() const = 0;
    QTime time() const { return now().time(); }
    QDate date() const { return now().date(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// The clock of the running program (a SystemClock unless a test set another).
Clock& clock();
// Tests install their own clock; nullptr restores the system clock.
void setClock(Clock* clock);

}  // namespace olvo::platform
