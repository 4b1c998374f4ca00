/*
 * Keeps the preview chain's watchdog: waitFor names the step and starts a single-shot timer,
 * stopWaiting cancels both, and connectPreview ties the timeout to chainStalled.
 */
#include "recorder/preview/preview_jobs.h"

#include <QTimer>

namespace {
std::chrono::milliseconds stallTimeout{std::chrono::minutes(2)};
}  // namespace

PreviewJobs::PreviewJobs(QObject* owner) {
    stallTimer = new QTimer(owner);
    stallTimer->setSingleShot(true);
}

void PreviewJobs::waitFor(const QString& step) {
    stalledStep = step;
    // Starting a running QTimer restarts it, so each step gets the full limit.
    stallTimer->start(static_cast<int>(previewStallTimeout().count()));
}

void PreviewJobs::stopWaiting() {
    stallTimer->stop();
    stalledStep.clear();
}

std::chrono::milliseconds previewStallTimeout() { return stallTimeout; }
void setPreviewStallTimeout(std::chrono::milliseconds timeout) { stallTimeout = timeout; }
