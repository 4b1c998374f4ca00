#include "recorder/preview/timecode_trigger.h"

#include "platform/services/program_folder.h"
#include "recorder/preview/preview_jobs.h"
#include "recorder/recording/start_encoder.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"
#include "timecode/timecode.h"

#include <QDate>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>

namespace texts = olvo::recorder::texts;

namespace {


std::optional<std::int32_t> seconds(const QLineEdit* field) {
    return olvo::timecode::TimecodeToSeconds(field->text().toStdString());
}

// A Cuewright that ended without leaving its stop marker has failed; the
// operator learns it instead of waiting for a line that never comes.
bool reportFailedWriter(Form1& form, const std::shared_ptr<olvo::platform::ChildProcess>& writer,
                        std::optional<int> statusBeforeLook, const QString& stopMarker) {
    if (!writer || !statusBeforeLook || fileExists(stopMarker)) return false;
    form.logEvent(texts::kTimecodeFailed
                      .arg(*statusBeforeLook));
    return true;
}

// The date the recording started on (its file name's date), not today's: 3 s
// after a start just before midnight today is already the next day.
QString recordingDateText(const Form1& form) {
    const QDate started = QDate::fromString(form.dateStamp, QStringLiteral("yyyyMMdd"));
    return started.isValid() ? started.toString(QStringLiteral("yyyy.MM.dd.")) : Form1::dateText();
}

}  // namespace

QStringList timecodeArguments(const QString& mediaPath, int start, int length, const QString& date,
                              const QString& shortName) {
    return {mediaPath, QString::number(start), QString::number(length), date, shortName};
}

QString cuewrightProgram() {
    return QString::fromStdString((olvo::platform::programFolder() / "cuewright").string());
}

std::shared_ptr<olvo::platform::ChildProcess> startCuewright(Form1& form, const QStringList& arguments) {
    std::vector<std::string> fields;
    for (const QString& argument : arguments) fields.push_back(argument.toStdString());
    const QString program = cuewrightProgram();
    olvo::platform::LaunchResult started = olvo::platform::launchDetached(program.toStdString(), fields);
    if (!started) {
        form.logEvent(texts::kArticle + program + texts::kProgramCannotStart +
                      QString::fromLocal8Bit(started.error) + texts::kNoTimecode);
        return nullptr;
    }
    return started.child;
}

void logTimecodeWorking(Form1& form) {
    const qsizetype n = texts::kTimecodeWorking.trimmed().size() + 2;
    if (!form.logWindowText().right(n).contains(texts::kTimecodeWorking, Qt::CaseInsensitive))
        form.logEvent(texts::kTimecodeWorking);
}

bool fileExists(const QString& path) {
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::exists(path.toStdString(), ec);
}

QString markerPath(const QString& mediaPath, const QString& ending) { return mediaPath.chopped(4) + ending; }

void preStartSub_Timer(Form1& form) {
    form.preStartSub->stop();
    PreviewJobs& jobs = previewJobs(form);
    jobs.recordingTimecode.reset();
    const auto start = seconds(form.txtStartTime);
    const auto length = seconds(form.txtDuration);
    if (!start || !length) {
        form.logEvent(texts::kNoTimecodeStart + form.txtStartTime->text() +
                      texts::kNoTimecodeLength + form.txtDuration->text() +
                      texts::kNoTimecodeEnd);
        return;
    }
    const QStringList arguments =
        timecodeArguments(outputName(form), *start, *length, recordingDateText(form), form.channelShortName);
    jobs.recordingTimecode = startCuewright(form, arguments);
    // Nothing to watch when Cuewright could not even start.
    if (jobs.recordingTimecode) form.startSub->start();
}

void startSub_Timer(Form1& form) {
    PreviewJobs& jobs = previewJobs(form);
    const QString output = outputName(form);
    if (output.size() < 4) return;
    // The status is read before the markers: a writer that ended with success
    // has renamed its marker by then.
    const std::optional<int> status = jobs.recordingTimecode ? jobs.recordingTimecode->exitStatus() : std::nullopt;
    const QString stopMarker = markerPath(output, QStringLiteral(".stopsub"));
    if (reportFailedWriter(form, jobs.recordingTimecode, status, stopMarker)) {
        form.startSub->stop();
        jobs.recordingTimecode.reset();
        return;
    }
    if (form.makeTimecode == 0) return;  // not reported; the stop marker stays
    if (fileExists(markerPath(output, QStringLiteral(".startsub")))) logTimecodeWorking(form);
    if (fileExists(stopMarker)) {
        form.logEvent(texts::kTimecodeFinished);
        form.startSub->stop();
        jobs.recordingTimecode.reset();
        std::error_code ec;
        std::filesystem::remove(stopMarker.toStdString(), ec);
        // Cuewright also leaves its stop marker when it could not write the file.
        const QString subtitle = markerPath(output, QStringLiteral(".sub"));
        if (!fileExists(subtitle)) form.logEvent(texts::kSubtitleMissing + subtitle);
    }
}
