/*
 * One process-wide pointer picks the clock that callers read; it is never null, and whoever
 * installs a clock keeps owning it.
 */
#include "platform/services/clock.h"

namespace olvo::platform {
namespace {
SystemClock systemClock;
Clock* current = &systemClock;
}  // namespace

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

Clock& clock() { return *current; }

void setClock(Clock* clock) { current = clock ? clock : &systemClock; }

}  // namespace olvo::platform
