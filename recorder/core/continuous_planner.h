#pragma once
// When continuous logging records, as pure logic on the moment it is given:
// the first file of a run from its start second to the next boundary of the
// period (the encoder names and switches the ones after it), and a recording
// that a failure ended started again 10 s later, then twice as long after
// each failure before a file was completed (five minutes at the most), or at
// once when the disk's free space has come back.

#include <QDateTime>

#include <chrono>

namespace olvo::recorder {

class ContinuousPlanner {
public:
    struct FirstFile {
        QDateTime start;  // the whole second of the start
        qint64 length;    // seconds to the first boundary
    };
    // The first file of a run begun at `now`.
    static FirstFile firstFile(const QDateTime& now, std::chrono::seconds period);

    // A run armed: no failure counts yet.
    void armed();
    // The recording runs (again).
    void running() { stopped_ = false; }
    // It stopped by a failure at `now`: the next try after a growing wait.
    void failed(const QDateTime& now);
    // A file was completed: the recording runs well again.
    void fileCompleted() { retrySeconds_ = 0; }
    // Stopped by a failure, its end not yet said.
    bool stopped() const { return stopped_; }
    void endSaid() { stopped_ = true; }
    // The next try is due (the wait is over, or space came back).
    bool retryDue(const QDateTime& now, bool spaceCameBack) const { return now >= nextTry_ || spaceCameBack; }

private:
    bool stopped_ = false;
    QDateTime nextTry_;
    int retrySeconds_ = 0;
};

}  // namespace olvo::recorder
