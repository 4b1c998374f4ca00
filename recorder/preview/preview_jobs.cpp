#include "recorder/preview/preview_jobs.h"

#include "recorder/shell/form1.h"

#include <QTimer>

namespace {
std::chrono::milliseconds stallTimeout{std::chrono::minutes(2)};
}  // namespace

PreviewJobs::PreviewJobs(Form1& form) : QObject(&form) {
    stallTimer = new QTimer(this);
    stallTimer->setSingleShot(true);
}

void PreviewJobs::waitFor(const QString& step) {
    stalledStep = step;
    stallTimer->start(static_cast<int>(previewStallTimeout().count()));
}

void PreviewJobs::stopWaiting() {
    stallTimer->stop();
    stalledStep.clear();
}

PreviewJobs& previewJobs(Form1& form) { return *form.previewState; }

std::chrono::milliseconds previewStallTimeout() { return stallTimeout; }
void setPreviewStallTimeout(std::chrono::milliseconds timeout) { stallTimeout = timeout; }
