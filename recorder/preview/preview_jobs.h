#pragma once
// What the window knows about the helper programs it has started for the
// preview: the preview's Cuewright run (to notice one that ended without
// doing its work) and the watchdog of the preview chain.

#include "platform/process/launcher.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QTimer;

class PreviewJobs {
public:
    // The watchdog's timer belongs to `owner`.
    explicit PreviewJobs(QObject* owner);

    // The timecode writer of the preview.
    std::shared_ptr<olvo::platform::ChildProcess> previewTimecode;

    // The preview chain's watchdog: a step that makes no progress in this
    // time is given up, logged, and the play button is given back.
    QTimer* stallTimer = nullptr;
    QString stalledStep;  // what the chain waits for, as the log names it

    // Starts the watchdog anew for the step now waited for.
    void waitFor(const QString& step);
    void stopWaiting();
};

// How long a preview step may make no progress (2 minutes; tests shorten it).
std::chrono::milliseconds previewStallTimeout();
void setPreviewStallTimeout(std::chrono::milliseconds timeout);
