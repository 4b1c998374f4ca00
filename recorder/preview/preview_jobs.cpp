#include "recorder/preview/preview_jobs.h"

#include "recorder/shell/form1.h"

#include <QTimer>

namespace {
std::chrono::milliseconds stallTimeout{std::chrono::minutes(2)};
const QString kObjectName = QStringLiteral("previewJobs");
}  // namespace

PreviewJobs::PreviewJobs(Form1& form) : QObject(&form) {
    setObjectName(kObjectName);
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

PreviewJobs& previewJobs(Form1& form) {
    // Only this module names a child so.
    if (auto* jobs = form.findChild<QObject*>(kObjectName, Qt::FindDirectChildrenOnly))
        return *static_cast<PreviewJobs*>(jobs);
    return *new PreviewJobs(form);
}

std::chrono::milliseconds previewStallTimeout() { return stallTimeout; }
void setPreviewStallTimeout(std::chrono::milliseconds timeout) { stallTimeout = timeout; }
