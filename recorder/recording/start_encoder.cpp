/*
 * Turns the window's fields into a running encoder in the order build, name and length, start,
 * show. StartEncoder puts a new object into form.encoder each time; the statistics pointers on the
 * form point into that object, so they are cleared before it is replaced and set again after
 * start() has succeeded. Encoder errors raised on the way meet in one catch, where
 * handleStartFailure picks the report by error number. A file in use gets a second attempt on the
 * same encoder under another name.
 */
#include "recorder/recording/start_encoder.h"

#include "platform/encoder/encoder.h"
#include "platform/services/dialogs.h"
#include "recorder/recording/schedule_fields.h"
#include "recorder/recording/start_stop.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <optional>

using olvo::encoder::EncoderError;
using olvo::encoder::HResult;
using olvo::platform::MessageIcon;

namespace texts = olvo::recorder::texts;

namespace {


// Holds the replacement for the real exit. The function-local static exists from the first call
// on, and returning a reference lets setProgramEnding assign to it.
std::function<void()>& programEnding() {
    static std::function<void()> ending;
    return ending;
}

QString withoutColons(QString text) { return text.remove(QChar(':')); }

// toStdString gives UTF-8 and outputName decodes with fromStdString, so the conversions leave
// accented letters in a name unchanged.
std::string local(const QString& text) { return text.toStdString(); }

void showMessage(Form1& form, const QString& text, MessageIcon icon) {
    olvo::platform::dialogs().message(&form, {form.windowTitle(), text, icon, olvo::platform::MessageButtons::Ok});
}

// The pattern "0#:0#:0#" applied to a number: its digits fill the six places
// from the right (more digits go into the first place); a "0" place without a
// digit shows 0, a "#" place shows nothing.
QString formatDigits(const QString& digits) {
    // Leading zeros go first, so that "0000130" fills the places like "130" instead of spilling
    // into the first group.
    QString number = digits;
    while (number.startsWith(QChar('0'))) number.remove(0, 1);
    // "130" is padded to three spaces and 130, which gives "0:01:30". With seven digits n is 7 and
    // the first place takes two of them: "1234567" becomes "123:45:67". No range is checked here.
    const QString p = number.rightJustified(6, QChar(' '));
    const qsizetype n = p.size();
    const auto place = [](const QString& digit, bool zeroPlace) {
        const QString d = digit.trimmed();
        return d.isEmpty() && zeroPlace ? QStringLiteral("0") : d;
    };
    return place(p.left(n - 5), true) + place(p.mid(n - 5, 1), false) + QChar(':') +
           place(p.mid(n - 4, 1), true) + place(p.mid(n - 3, 1), false) + QChar(':') +
           place(p.mid(n - 2, 1), true) + place(p.mid(n - 1, 1), false);
}

// A fresh encoder with its sources and profile.
olvo::encoder::OutputFile& buildEncoder(Form1& form) {
    // Created before anything is cleared: if this throws, the form keeps its previous encoder and
    // the pointers into it.
    auto fresh = olvo::encoder::createEncoder();
    // The statistics belong to the encoder being released.
    form.encoderStats = nullptr;
    form.fileStats = nullptr;
    form.audioStats = nullptr;
    form.encoder = std::move(fresh);

    olvo::encoder::SourceGroup& group = form.encoder->sourceGroups().add("SG1");
    olvo::encoder::Source& audio = group.addSource(olvo::encoder::SourceKind::Audio);
    olvo::encoder::Source& video = group.addSource(olvo::encoder::SourceKind::Video);
    audio.setInput(local(QStringLiteral("Device://") + form.cboAudioSource->currentText()), "", "");
    form.encProfile = encodingProfileResource();
    group.setProfile(local(form.encProfile));
    video.setInput(local(form.encVideo), "", "");
    return form.encoder->file();
}

// The file name, the record length and the fields that show them.
void nameAndLength(Form1& form, olvo::encoder::OutputFile& file) {
    form.dateStamp = Form1::dateText().remove(QChar('.'));
    QString start;
    if (form.optMost->isChecked()) {
        start = withoutColons(form.lblTime->text());
        // Writing the field also informs the station, through the textChanged connection made in
        // connectScheduleFields, so the schedule and the file name carry the same start.
        form.txtStartTime->setText(form.lblTime->text());
    } else {
        start = withoutColons(form.txtStartTime->text());
    }
    const QString length = withoutColons(form.txtDuration->text());
    // The name takes the length as it stands in the field, before formatting: "130" goes into the
    // name as 130, although the field shows "0:01:30" afterwards.
    file.setLocalFileName(local(recordingFileName(form.mediaDir, form.channelShortName, form.dateStamp, start, length)));

    const QString shown = formatDurationText(form.txtDuration->text());
    const std::optional<int> seconds = timeOfDaySeconds(shown);
    // Thrown before start() is reached, so nothing is recorded without a readable length.
    // handleStartFailure has no branch for this number and logs it with its text as an unknown
    // failure.
    if (!seconds)
        throw EncoderError(olvo::encoder::kInvalidData, texts::kLengthNotATime + local(form.txtDuration->text()));
    // The encoder takes milliseconds: "0:01:30" is 90 seconds, passed as 90000, and gives the bar
    // a maximum of 900.
    file.setRecordLength(static_cast<std::int64_t>(*seconds) * 1000);
    form.txtDuration->setText(shown);
    // A bar needs a maximum above its minimum, or it turns into a busy indicator.
    form.PrgBar1->setMaximum(std::max(1, *seconds * kProgressStepsPerSecond));
}

// What the monitor shows, and the window as it is while recording.
void showRecording(Form1& form) {
    // These pointers are borrowed from form.encoder and are valid only until buildEncoder replaces
    // it.
    form.encoderStats = &form.encoder->statistics();
    form.fileStats = &form.encoderStats->archiveStatistics();
    form.audioStats = &form.encoderStats->streamStatistics(olvo::encoder::SourceKind::Audio, 0, 0);
    showScheduleArmed(form, true);
    form.optMost->setEnabled(false);
    form.opt1X->setEnabled(false);
    form.optNapi->setEnabled(false);
    form.preStartSub->start();
}

}  // namespace

void logUnknownFailure(Form1& form, const EncoderError& failure) {
    form.logEvent(texts::kUnknownError + QString::number(failure.number()) + QChar(' ') +
                  QString::fromStdString(failure.description()));
}

namespace {

// The file is held by another process: record under the warning name instead.
void recordUnderFallbackName(Form1& form) {
    form.Timer1->stop();
    form.logEvent(texts::kFileInUseBefore + outputName(form) +
                  texts::kFileInUseAfter);
    // The old name is read before it is replaced, so the suffix follows the whole name, extension
    // included. Sources, profile and record length are already set on this encoder and are kept.
    form.encoder->file().setLocalFileName(local(outputName(form) + texts::kFallbackSuffix));
    form.logEvent(texts::kFallbackNameUsed + outputName(form));
    try {
        form.encoder->start();
    } catch (const EncoderError& again) {
        // No third name: the operator sees the failure and the red status.
        logUnknownFailure(form, again);
        form.encoderError = true;
        return;
    }
    form.Timer1->start();
    form.logEvent(texts::kArticle + outputName(form) + texts::kRecordingStartedAfter +
                  QStringLiteral("\r\n") + texts::kNextRecordingWillNotStart);
    // Set although the recording runs: the red status tells the operator that the file has another
    // name than planned.
    form.encoderError = true;
    showRecording(form);
}

// Stopping Timer1 before a message box keeps the monitor from ticking while the box is open. In
// now mode the stop does not last, because arm() starts Timer1 once StartEncoder has returned.
void handleStartFailure(Form1& form, const EncoderError& failure) {
    const HResult number = failure.number();
    if (number == olvo::encoder::kComponentMissing) {
        reportEncoderMissing(form);
    } else if (number == olvo::encoder::kProfileUnusable) {
        form.Timer1->stop();
        showMessage(form, texts::kProfileUnusable, MessageIcon::None);
        form.logEvent(texts::kProfileUnusable);
    } else if (number == olvo::encoder::kCaptureDeviceUnusable) {
        form.Timer1->stop();
        form.logEvent(texts::kNoSoundCardSelected);
        showMessage(form, texts::kSoundCardSettingsWrong, MessageIcon::None);
    } else if (number == olvo::encoder::kInvalidArgument) {
        form.Timer1->stop();
        showMessage(form, texts::kCodecErrorMessage, MessageIcon::Critical);
        form.logEvent(texts::kCodecErrorLog);
    } else if (number == olvo::encoder::kVideoCodecMissing) {
        form.logEvent(texts::kVideoCodecMissingLog + form.encProfile);
        showMessage(form, texts::kVideoCodecMissingMessage + form.encProfile, MessageIcon::None);
    } else if (number == olvo::encoder::kFileInUse) {
        recordUnderFallbackName(form);
    } else {
        logUnknownFailure(form, failure);
    }
}

}  // namespace

void StartEncoder(Form1& form) {
    try {
        olvo::encoder::OutputFile& file = buildEncoder(form);
        nameAndLength(form, file);
        form.encoder->setAutoStop(true);
        if (form.optMost->isChecked()) form.logEvent(texts::kStartingNow);
        form.encoder->start();
        showRecording(form);
    } catch (const EncoderError& failure) {
        handleStartFailure(form, failure);
    }
}

// An existing encoder is kept and only loses its output name; StartEncoder later replaces the
// object anyway.
void touchEncoder(Form1& form) {
    if (!form.encoder) form.encoder = olvo::encoder::createEncoder();
    form.encoder->file().setLocalFileName("");
}

void reportEncoderMissing(Form1& form) {
    showMessage(form, texts::kEncoderMissing, MessageIcon::Critical);
    form.logEvent(texts::kEncoderMissingLogPrefix + texts::kEncoderMissing);
    endProgramAtOnce();
}

QString recordingFileName(const QString& mediaDir, const QString& shortName, const QString& dateStamp,
                          const QString& startTime, const QString& length) {
    // Both times may come with or without colons, "08:00:00" and "080000" giving the same name;
    // Windows does not allow a colon in a file name.
    return mediaDir + QChar('/') + shortName + QChar('-') + dateStamp + QChar('-') + withoutColons(startTime) +
           QChar('-') + withoutColons(length) + QStringLiteral("-R64.wmv");
}

QString formatDurationText(const QString& text) {
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    if (text.contains(QChar(':'))) {
        const std::optional<int> seconds = timeOfDaySeconds(text);
        // An unreadable time comes back as typed, so nameAndLength can quote it in its error.
        return seconds ? timeTextOfSeconds(*seconds) : text;
    }
    if (digitsOnly.match(text).hasMatch()) return formatDigits(text);
    return text;
}

QString outputName(const Form1& form) {
    return form.encoder ? QString::fromStdString(form.encoder->file().localFileName()) : QString();
}

void endProgramAtOnce() {
    if (programEnding()) {
        // A replacement may return, and then the caller carries on: after reportEncoderMissing,
        // StartEncoder returns normally.
        programEnding()();
        return;
    }
    // The log line is already in the file (the log writes every line through).
    std::_Exit(EXIT_FAILURE);
}

void setProgramEnding(std::function<void()> ending) { programEnding() = std::move(ending); }
