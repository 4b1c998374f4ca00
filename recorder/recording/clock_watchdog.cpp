#include "recorder/recording/clock_watchdog.h"

#include "platform/encoder/encoder.h"
#include "recorder/audio/audio_input.h"
#include "recorder/audio/mixer_lines.h"
#include "recorder/recording/recording_monitor.h"
#include "recorder/recording/schedule_fields.h"
#include "recorder/recording/start_stop.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <exception>
#include <optional>

using olvo::encoder::RunState;

namespace texts = olvo::recorder::texts;

namespace {

// Index into statusPicture (icons 101..105).
int pictureIndex(EncoderStatus status) {
    switch (status) {
    case EncoderStatus::Inactive: return 0;  // icon 101, yellow
    case EncoderStatus::Error: return 2;     // icon 103, red
    case EncoderStatus::Waiting: return 3;   // icon 104, dark green
    case EncoderStatus::Recording: return 4; // icon 105, bright green
    }
    return 0;
}

// Moves a level slider to the current value of the control selected in its
// list. False when the list has controls but none of the table is selected.
bool showLevel(Form1& form, const QListWidget* list, const std::array<MixerControlEntry, kControlTableSize>& table,
               QSlider* slider) {
    // A card without a mixer has no controls to show; its clock, status and
    // daily start must go on all the same.
    if (list->count() == 0) return true;
    const int row = list->currentRow();
    if (row < 0 || row >= kControlTableSize) return false;
    slider->setValue(getControlValue(form, table[static_cast<std::size_t>(row)]));
    return true;
}

bool showLevels(Form1& form) {
    AudioInput& audio = audioInput(form);
    return showLevel(form, form.List2, audio.sourceControls, form.Slider1) &&
           showLevel(form, form.List3, audio.destControls, form.Slider2);
}

void showClock(Form1& form) {
    form.lblTime->setText(Form1::timeText());
    form.lblDate->setText(Form1::dateText());
}

// Each check asks the encoder afresh; states other than running and stopped
// (starting, stopping) leave the picture as it was.
void showEncoderState(Form1& form) {
    const olvo::encoder::Encoder& encoder = *form.encoder;
    const bool monitorOn = form.Timer1->isActive();
    if (encoder.runState() == RunState::Stopped && !monitorOn) showEncoderStatus(form, EncoderStatus::Inactive);
    if (encoder.runState() == RunState::Running) showEncoderStatus(form, EncoderStatus::Recording);
    if (encoder.runState() == RunState::Stopped && monitorOn) showEncoderStatus(form, EncoderStatus::Waiting);
}

// Three seconds before an armed daily start. Whole seconds, exact equality,
// no wrap at midnight: starts at 00:00:00 to 00:00:02 get no call. The start
// field is locked while a schedule is armed, so where the focus is does not
// matter.
bool dailyPreStartDue(const Form1& form) {
    if (!form.optNapi->isChecked()) return false;
    const std::optional<int> start = timeOfDaySeconds(form.txtStartTime->text());
    if (!start) return false;
    if (!scheduleArmed(form)) return false;
    return *start == secondsOfDayNow() + 3;
}

}  // namespace

QString encoderStatusText(EncoderStatus status) {
    switch (status) {
    case EncoderStatus::Inactive: return texts::kStatusInactive;
    case EncoderStatus::Error: return texts::kStatusError;
    case EncoderStatus::Waiting: return texts::kStatusWaiting;
    case EncoderStatus::Recording: return texts::kStatusRecording;
    }
    return {};
}

void showEncoderStatus(Form1& form, EncoderStatus status) {
    const QIcon& picture = form.statusPicture[static_cast<std::size_t>(pictureIndex(status))];
    form.Image1->setPixmap(picture.pixmap(form.Image1->size()));
    form.Image1->setToolTip(encoderStatusText(status));
    // Minimised or in the tray, the window's icon and the tray icon show it.
    if (form.isMinimisedOrInTray()) {
        form.setWindowIcon(picture);
        form.modifyTrayIcon(picture, encoderStatusText(status));
    }
}

void Timer2_Timer(Form1& form) {
    try {
        // Without a selected control the rest of the tick is skipped.
        if (!showLevels(form)) return;
        showClock(form);
        if (form.encoderError) {
            // While the error is up the encoder is not touched and no daily
            // call is made.
            showEncoderStatus(form, EncoderStatus::Error);
        } else {
            if (!ensureEncoder(form)) return;
            showEncoderState(form);
            if (dailyPreStartDue(form)) cmdStartEncode_Click(form);
        }
        form.checkLogSize();
    } catch (const olvo::encoder::EncoderError& failure) {
        if (failure.number() == olvo::encoder::kComponentMissing) endForMissingEncoder(form);
        // Any other failure skips the rest of this tick; the next starts over.
    } catch (const std::exception&) {
        // As above: the next tick starts over.
    }
}
