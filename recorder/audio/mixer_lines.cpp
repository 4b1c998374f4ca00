#include "recorder/audio/mixer_lines.h"

#include "platform/audio/audio_system.h"
#include "platform/services/dialogs.h"
#include "recorder/audio/level_meter.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <vector>

using namespace olvo::audio;

namespace texts = olvo::recorder::texts;

namespace {

QString nameOf(const char* text, std::size_t size) {
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(strnlen(text, size)));
}

// Adding to an empty combo box selects its first entry by itself; the lists
// are filled quietly and then have no selection, as after clearing them. The
// station hears of the empty selection all the same.
template <typename Fill>
void refill(Form1& form, QComboBox* box, Fill fill) {
    {
        QSignalBlocker quiet(box);
        box->clear();
        fill();
        box->setCurrentIndex(-1);
    }
    form.syncSoundChoice();
}

// Selecting an entry runs the list's handler when the selection changes.
void select(QComboBox* box, int index) { box->setCurrentIndex(index); }

bool isMultiple(const MixerControlEntry& entry) {
    return (entry.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0;
}

// A control of more than 51 items is read and written through a larger buffer;
// only its first 51 items are ever chosen.
std::int32_t* detailsBuffer(AudioInput& audio, const MixerControlEntry& entry, std::vector<std::int32_t>& large) {
    if (isMultiple(entry) && entry.cMultipleItems > kValueBufferSize) {
        large.assign(entry.cMultipleItems, 0);
        return large.data();
    }
    return audio.values.data();
}

MixerControlDetails detailsRequest(const MixerControlEntry& entry, std::int32_t* buffer) {
    MixerControlDetails d;
    d.dwControlID = entry.dwControlID;
    d.cChannels = 1;  // one value for every channel alike
    d.cMultipleItems = isMultiple(entry) ? entry.cMultipleItems : 0;
    d.cbDetails = 4;
    d.paDetails = buffer;
    return d;
}

// The paired slider takes the control's range and current value. The range is
// set with the slider quiet: a value clamped by the new range must not be
// written to the card before its own value has been read.
void bindSlider(Form1& form, QSlider* slider, const MixerControlEntry& entry) {
    {
        QSignalBlocker quiet(slider);
        slider->setMaximum(entry.lMaximum);
        slider->setMinimum(entry.lMinimum);
    }
    slider->setValue(getControlValue(form, entry));
}

}  // namespace

bool fillSoundCards(Form1& form) {
    QComboBox* cards = form.cboAudioSource;
    if (cards->count() > 0) return true;
    AudioSystem& system = audioSystem();
    refill(form, cards, [&] {
        unsigned count = system.waveInGetNumDevs();
        for (unsigned id = 0; id < count; ++id) {
            WaveInCaps caps;
            if (system.waveInGetDevCaps(id, caps) != MMSYSERR_NOERROR) continue;
            if (!(caps.dwFormats & WAVE_FORMAT_4S16)) continue;
            // The entry keeps its device number: skipped devices leave gaps.
            cards->addItem(QString::fromStdString(caps.szPname), id);
        }
    });
    if (cards->count() == 0) return false;
    select(cards, 0);
    return true;
}

void cboAudioSource_Click(Form1& form) {
    const int chosen = form.cboAudioSource->currentIndex();
    // Every card of the list carries its device number; an entry without one
    // is no card of ours.
    const QVariant device = chosen >= 0 ? form.cboAudioSource->itemData(chosen) : QVariant();
    if (!device.isValid()) return;
    AudioInput& audio = audioInput(form);
    StopVUMeter(form);
    const unsigned deviceId = device.toUInt();
    std::unique_ptr<Mixer> mixer;
    if (audioSystem().mixerOpen(mixer, deviceId) != MMSYSERR_NOERROR) {
        olvo::platform::dialogs().message(&form, {form.windowTitle(), texts::kSoundCardBusy,
                                                  olvo::platform::MessageIcon::Critical,
                                                  olvo::platform::MessageButtons::Ok});
        return;
    }
    audio.hMixer = std::move(mixer);
    fillDestinationLines(form);
    cboDestLine_Click(form);
    Slider2_Change(form);
    StartVUMeter(form);
}

void fillDestinationLines(Form1& form) {
    AudioInput& audio = audioInput(form);
    MixerCaps caps;
    if (audio.hMixer->getDevCaps(caps) != MMSYSERR_NOERROR) caps.cDestinations = 0;
    refill(form, form.cboDestLine, [&] {
        for (std::uint32_t d = 0; d < caps.cDestinations; ++d) {
            MixerLine line;
            line.dwDestination = d;
            // A line that cannot be read keeps its place, so positions stay destination numbers.
            if (audio.hMixer->getLineInfo(line, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) line = MixerLine{};
            form.cboDestLine->addItem(nameOf(line.szName, sizeof line.szName), line.cConnections);
        }
    });
    if (form.cboDestLine->count() == 0) {
        // A card without a mixer of its own has no input lines: nothing of
        // the card chosen before may stay on show.
        refill(form, form.cboInput, [] {});
        form.List2->clear();
        form.List3->clear();
        return;
    }
    select(form.cboDestLine, form.cboDestLine->count() >= 2 ? 1 : 0);
}

void cboDestLine_Click(Form1& form) {
    const int dest = form.cboDestLine->currentIndex();
    AudioInput& audio = audioInput(form);
    if (dest < 0 || !audio.hMixer) return;
    refill(form, form.cboInput, [] {});
    MixerLine line;
    line.dwDestination = static_cast<std::uint32_t>(dest);
    if (audio.hMixer->getLineInfo(line, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) line = MixerLine{};
    fillControlList(form, line, audio.destControls, form.List3);
    const unsigned sources = form.cboDestLine->itemData(dest).toUInt();
    refill(form, form.cboInput, [&] {
        for (std::uint32_t s = 0; s < sources; ++s) {
            MixerLine source;
            source.dwDestination = static_cast<std::uint32_t>(dest);
            source.dwSource = s;
            if (audio.hMixer->getLineInfo(source, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) source = MixerLine{};
            form.cboInput->addItem(nameOf(source.szName, sizeof source.szName));
        }
    });
}

void fillControlList(Form1& form, const MixerLine& line, std::array<MixerControlEntry, kControlTableSize>& table,
                     QListWidget* list) {
    AudioInput& audio = audioInput(form);
    list->clear();
    if (!audio.hMixer) return;
    std::vector<MixerControl> block(line.cControls);  // zero-filled, one record per control
    MixerLineControls request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(MixerControl);
    request.pamxctrl = block.data();
    if (line.cControls == 0 ||
        audio.hMixer->getLineControls(request, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR)
        return;
    // A line of more than 21 controls offers its first 21.
    const std::size_t count = std::min<std::size_t>(block.size(), table.size());
    for (std::size_t i = 0; i < count; ++i) {
        table[i] = block[i];
        list->addItem(nameOf(block[i].szShortName, sizeof block[i].szShortName));
    }
    if (list->count() == 0) return;
    list->setCurrentRow(0);
    if (list == form.List2) {
        // The first control when it holds a real level, the last when the
        // first is a two-state switch.
        const std::int32_t first = getControlValue(form, table[static_cast<std::size_t>(list->currentRow())]);
        list->setCurrentRow(first > 1 ? 0 : list->count() - 1);
    }
}

void cboInput_Click(Form1& form) {
    const int input = form.cboInput->currentIndex();
    AudioInput& audio = audioInput(form);
    if (input < 0 || !audio.hMixer) return;
    form.List2->clear();
    MixerLine line;
    line.dwDestination = static_cast<std::uint32_t>(std::max(form.cboDestLine->currentIndex(), 0));
    line.dwSource = static_cast<std::uint32_t>(input);
    if (audio.hMixer->getLineInfo(line, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) return;
    fillControlList(form, line, audio.sourceControls, form.List2);
    // The input selector lists its items in the reverse order of the source lines.
    const int selector = form.List3->currentRow();
    if (selector >= 0)
        setControlValue(form, audio.destControls[static_cast<std::size_t>(selector)],
                        form.cboInput->count() - input - 1);
}

void List2_Click(Form1& form) {
    const int row = form.List2->currentRow();
    if (row < 0) return;
    bindSlider(form, form.Slider1, audioInput(form).sourceControls[static_cast<std::size_t>(row)]);
}

void List3_Click(Form1& form) {
    const int row = form.List3->currentRow();
    if (row < 0) return;
    bindSlider(form, form.Slider2, audioInput(form).destControls[static_cast<std::size_t>(row)]);
}

void Slider1_Change(Form1& form) {
    const int row = form.List2->currentRow();
    if (row >= 0 && row < kControlTableSize)
        setControlValue(form, audioInput(form).sourceControls[static_cast<std::size_t>(row)], form.Slider1->value());
    // The selected range runs from 0 to the position.
    form.Slider1->setProperty("selStart", 0);
    form.Slider1->setProperty("selLength", form.Slider1->value());
}

void Slider2_Change(Form1& form) {
    const int row = form.List3->currentRow();
    if (row >= 0 && row < kControlTableSize)
        setControlValue(form, audioInput(form).destControls[static_cast<std::size_t>(row)], form.Slider2->value());
    // A recording source chosen in another mixer program is followed here.
    const int inputs = form.cboInput->count();
    if (inputs == form.Slider2->maximum() + 1) select(form.cboInput, inputs - form.Slider2->value() - 1);
}

bool setControlValue(Form1& form, const MixerControlEntry& entry, std::int32_t value) {
    AudioInput& audio = audioInput(form);
    if (!audio.hMixer) return false;
    std::vector<std::int32_t> large;
    std::int32_t* buffer = detailsBuffer(audio, entry, large);
    if (isMultiple(entry)) {
        const std::size_t items = std::max<std::size_t>(entry.cMultipleItems, kValueBufferSize);
        std::fill(buffer, buffer + items, 0);
        if (value < 0 || value >= std::min<std::int32_t>(kValueBufferSize, static_cast<std::int32_t>(entry.cMultipleItems)))
            return false;  // no such item
        buffer[value] = 1;
    } else {
        buffer[0] = value;
    }
    MixerControlDetails d = detailsRequest(entry, buffer);
    return audio.hMixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
}

std::int32_t getControlValue(Form1& form, const MixerControlEntry& entry) {
    AudioInput& audio = audioInput(form);
    if (!audio.hMixer) return 0;
    std::vector<std::int32_t> large;
    std::int32_t* buffer = detailsBuffer(audio, entry, large);
    MixerControlDetails d = detailsRequest(entry, buffer);
    if (audio.hMixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) return 0;
    if (!isMultiple(entry)) return buffer[0];
    const auto items = static_cast<std::int32_t>(std::min<std::uint32_t>(entry.cMultipleItems, kValueBufferSize));
    for (std::int32_t i = 0; i < items; ++i)
        if (buffer[i] != 0) return i;
    return static_cast<std::int32_t>(entry.cMultipleItems);
}

void connectMixerControls(Form1& form) {
    AudioInput& audio = audioInput(form);
    if (audio.controlsConnected) return;
    audio.controlsConnected = true;
    Form1* f = &form;
    QObject::connect(form.cboAudioSource, &QComboBox::currentIndexChanged, f, [f] { cboAudioSource_Click(*f); });
    QObject::connect(form.cboDestLine, &QComboBox::currentIndexChanged, f, [f] { cboDestLine_Click(*f); });
    QObject::connect(form.cboInput, &QComboBox::currentIndexChanged, f, [f] { cboInput_Click(*f); });
    QObject::connect(form.List2, &QListWidget::currentRowChanged, f, [f] { List2_Click(*f); });
    QObject::connect(form.List3, &QListWidget::currentRowChanged, f, [f] { List3_Click(*f); });
    QObject::connect(form.Slider1, &QSlider::valueChanged, f, [f] { Slider1_Change(*f); });
    QObject::connect(form.Slider2, &QSlider::valueChanged, f, [f] { Slider2_Change(*f); });
}

namespace {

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

}  // namespace

bool showLevels(Form1& form) {
    AudioInput& audio = audioInput(form);
    return showLevel(form, form.List2, audio.sourceControls, form.Slider1) &&
           showLevel(form, form.List3, audio.destControls, form.Slider2);
}
