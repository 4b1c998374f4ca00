#include "recorder/recording/start_stop.h"

#include "platform/encoder/encoder.h"
#include "platform/services/dialogs.h"
#include "recorder/recording/clock_watchdog.h"
#include "recorder/recording/recording_monitor.h"
#include "recorder/recording/schedule_fields.h"
#include "recorder/recording/start_encoder.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <array>

using olvo::platform::DialogAnswer;
using olvo::platform::MessageButtons;
using olvo::platform::MessageIcon;

namespace texts = olvo::recorder::texts;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

bool lengthMissing(const Form1& form) {
    const QString length = form.txtDuration->text();
    return length.isEmpty() || length == QStringLiteral("00:00:00");
}

void refuseMissingLength(Form1& form) {
    olvo::platform::dialogs().message(&form, {form.windowTitle(), texts::kNoLengthGiven,
                                              MessageIcon::Warning, MessageButtons::Ok});
}

// The summary of what is being armed; the daily form breaks the line after
// the station and after the sound card.
QString scheduleSummary(const Form1& form, bool daily) {
    const QString breakAfter = daily ? kCrLf : QString();
    return texts::kSummaryChannel + form.channelShortName + QChar(';') + breakAfter +
           texts::kSummaryDevice + form.cboAudioSource->currentText() + QChar(';') + breakAfter +
           texts::kSummaryStart + form.txtStartTime->text() + QChar(';') + texts::kSummaryEnd +
           form.txtEnd->text() + QChar(';') + texts::kSummaryLength + form.txtDuration->text() + QChar('.');
}

void clearStatistics(Form1& form) {
    form.lblSize->clear();
    form.lblDuration->clear();
    form.lblBitrate->clear();
    form.PrgBar1->setValue(0);
}

// Now mode starts the encoder here; once and daily mode leave the start to
// the monitor.
void arm(Form1& form, bool daily) {
    clearStatistics(form);
    if (!daily && form.optMost->isChecked()) StartEncoder(form);
    // Enabled even when the start failed: the monitor's next tick then
    // reports the end and disarms.
    form.Timer1->start();
    setScheduleLocked(form, true);
    form.setWindowTitle(form.channelName);
    showScheduleArmed(form, true);
    form.logEvent(scheduleSummary(form, daily));
}

// The clock calls the button three seconds before a daily start; that call
// must not stop anything.
bool isDailyPreStartCall(const Form1& form) {
    const std::optional<int> start = timeOfDaySeconds(form.txtStartTime->text());
    return start && *start == secondsOfDayNow() + 3;
}

bool operatorConfirmsStop(Form1& form) {
    const DialogAnswer answer = olvo::platform::dialogs().message(
        &form, {form.windowTitle(), texts::kConfirmStop, MessageIcon::Warning,
                MessageButtons::OkCancel});
    return answer == DialogAnswer::Ok;
}

void stopEncoder(Form1& form) {
    olvo::encoder::Encoder* encoder = form.encoder.get();
    if (!encoder || encoder->runState() == olvo::encoder::RunState::Stopped) {
        // Nothing is being recorded, for example while waiting for the start time.
        form.logEvent(texts::kRecordingProcessStopped);
        return;
    }
    try {
        encoder->stop();
    } catch (const olvo::encoder::EncoderError& failure) {
        // The recording is disarmed all the same; the operator sees why the
        // file may be incomplete.
        logUnknownFailure(form, failure);
    }
    // Closing the file can fail too (the disk filled up meanwhile).
    reportRecordingFailure(form);
    form.logEvent(texts::kEncoderStopped);
}

// A stop answered with Cancel leaves the recorder as it was (the start flag
// included: re-arming it would hide the end of the running recording).
void stopSequence(Form1& form, bool daily) {
    form.encoderError = false;
    if (daily && isDailyPreStartCall(form)) {
        form.startArmed = true;
        return;
    }
    if (!operatorConfirmsStop(form)) return;
    form.startArmed = true;
    stopEncoder(form);
    form.Timer1->stop();
    showScheduleArmed(form, false);
    setScheduleLocked(form, false);
    form.setWindowTitle(Form1::designCaption);
}

}  // namespace

void cmdStartEncode_Click(Form1& form) {
    const bool starting = !scheduleArmed(form);
    if (starting) form.startArmed = true;
    // Saved before the length is checked: a refused start keeps the fields too.
    if (starting) form.saveLastState();
    if (lengthMissing(form)) {
        refuseMissingLength(form);
        return;
    }
    const bool daily = form.optNapi->isChecked();
    if (starting)
        arm(form, daily);
    else
        stopSequence(form, daily);
}

void pressStartAtLaunch(Form1& form) {
    if (form.cboAudioSource->count() == 0 || scheduleArmed(form)) return;
    // Tells the log who pressed Start when nobody was at the window.
    form.logEvent(texts::kAutomaticStart);
    form.cmdStartEncode->click();
}

bool scheduleArmed(const Form1& form) { return form.cmdStartEncode->text() == texts::kStopCaption; }

void showScheduleArmed(Form1& form, bool armed) {
    form.cmdStartEncode->setText(armed ? texts::kStopCaption : texts::kStartCaption);
}

void setScheduleLocked(Form1& form, bool locked) {
    const std::array<QWidget*, 8> schedule{form.cboAudioSource, form.cboInput, form.txtStartTime, form.txtEnd,
                                           form.txtDuration,    form.optMost,  form.opt1X,        form.optNapi};
    for (QWidget* control : schedule) control->setEnabled(!locked);
}

void connectRecordingControl(Form1& form) {
    QObject::connect(form.cmdStartEncode, &QPushButton::clicked, &form, [&form] { cmdStartEncode_Click(form); });
    QObject::connect(form.Timer1, &QTimer::timeout, &form, [&form] { Timer1_Timer(form); });
    QObject::connect(form.Timer2, &QTimer::timeout, &form, [&form] { Timer2_Timer(form); });
}
