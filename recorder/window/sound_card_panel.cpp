#include "recorder/window/sound_card_panel.h"

#include "platform/audio/audio_system.h"
#include "platform/services/dialogs.h"
#include "recorder/core/station.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/texts.h"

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

// Selecting an entry runs the list's handler when the selection changes.
void select(QComboBox* box, int index) { box->setCurrentIndex(index); }

bool isMultiple(const MixerControlEntry& entry) {
    return (entry.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) != 0;
}

// A control of more than 51 items is read and written through a larger buffer;
// only its first 51 items are ever chosen.
std::int32_t* detailsBuffer(std::array<std::int32_t, kValueBufferSize>& values, const MixerControlEntry& entry,
                           std::vector<std::int32_t>& large) {
    if (isMultiple(entry) && entry.cMultipleItems > kValueBufferSize) {
        large.assign(entry.cMultipleItems, 0);
        return large.data();
    }
    return values.data();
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

}  // namespace

SoundCardPanel::SoundCardPanel(olvo::recorder::Station& station, LevelMeterPanel& meter, QWidget* widgetParent,
                               QObject* owner)
    : QObject(owner), station_(station), meter_(meter) {
    cboAudioSource = new QComboBox(widgetParent);
    cboAudioSource->setToolTip(texts::kTipSoundCard);
    cboAudioSource->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboAudioSource->setMinimumContentsLength(28);
    cboInput = new QComboBox(widgetParent);
    cboInput->setToolTip(texts::kTipInput);
    cboInput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboInput->setMinimumContentsLength(28);
    cboDestLine = new QComboBox(widgetParent);
    cboDestLine->setToolTip(texts::kTipDestLine);
    cboDestLine->hide();
    List2 = new QListWidget(widgetParent);
    List2->hide();
    List3 = new QListWidget(widgetParent);
    List3->hide();
    Slider1 = new QSlider(Qt::Horizontal, widgetParent);
    Slider1->setToolTip(texts::kTipLevel);
    Slider2 = new QSlider(Qt::Horizontal, widgetParent);
    Slider2->hide();
}

// Adding to an empty combo box selects its first entry by itself; the lists
// are filled quietly and then have no selection, as after clearing them. The
// station hears of the empty selection all the same.
template <typename Fill>
void SoundCardPanel::refill(QComboBox* box, Fill fill) {
    {
        QSignalBlocker quiet(box);
        box->clear();
        fill();
        box->setCurrentIndex(-1);
    }
    syncSoundChoice();
}

// The paired slider takes the control's range and current value. The range is
// set with the slider quiet: a value clamped by the new range must not be
// written to the card before its own value has been read.
void SoundCardPanel::bindSlider(QSlider* slider, const MixerControlEntry& entry) {
    {
        QSignalBlocker quiet(slider);
        slider->setMaximum(entry.lMaximum);
        slider->setMinimum(entry.lMinimum);
    }
    slider->setValue(getControlValue(entry));
}

void SoundCardPanel::selectSaved(const QString& card, const QString& input) {
    const auto exactly = Qt::MatchExactly | Qt::MatchCaseSensitive;
    if (const int found = cboAudioSource->findText(card, exactly); found >= 0 && !card.isEmpty())
        cboAudioSource->setCurrentIndex(found);
    if (const int found = cboInput->findText(input, exactly); found >= 0 && !input.isEmpty())
        cboInput->setCurrentIndex(found);
}

void SoundCardPanel::syncSoundChoice() {
    station_.setSoundCard(cboAudioSource->currentIndex() >= 0 ? cboAudioSource->currentText() : QString());
    station_.setInputLine(cboInput->currentIndex() >= 0 ? cboInput->currentText() : QString());
}

void SoundCardPanel::release() { hMixer.reset(); }

bool SoundCardPanel::fillSoundCards() {
    QComboBox* cards = cboAudioSource;
    if (cards->count() > 0) return true;
    AudioSystem& system = audioSystem();
    refill(cards, [&] {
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

void SoundCardPanel::chooseCard() {
    const int chosen = cboAudioSource->currentIndex();
    // Every card of the list carries its device number; an entry without one
    // is no card of ours.
    const QVariant device = chosen >= 0 ? cboAudioSource->itemData(chosen) : QVariant();
    if (!device.isValid()) return;
    meter_.stop();
    const unsigned deviceId = device.toUInt();
    std::unique_ptr<Mixer> mixer;
    if (audioSystem().mixerOpen(mixer, deviceId) != MMSYSERR_NOERROR) {
        QWidget* window = cboAudioSource->window();
        olvo::platform::dialogs().message(window, {window->windowTitle(), texts::kSoundCardBusy,
                                                   olvo::platform::MessageIcon::Critical,
                                                   olvo::platform::MessageButtons::Ok});
        return;
    }
    hMixer = std::move(mixer);
    fillDestinationLines();
    chooseDestination();
    writeDestinationControl();
    meter_.start(deviceId);
}

void SoundCardPanel::fillDestinationLines() {
    MixerCaps caps;
    if (hMixer->getDevCaps(caps) != MMSYSERR_NOERROR) caps.cDestinations = 0;
    refill(cboDestLine, [&] {
        for (std::uint32_t d = 0; d < caps.cDestinations; ++d) {
            MixerLine line;
            line.dwDestination = d;
            // A line that cannot be read keeps its place, so positions stay destination numbers.
            if (hMixer->getLineInfo(line, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) line = MixerLine{};
            cboDestLine->addItem(nameOf(line.szName, sizeof line.szName), line.cConnections);
        }
    });
    if (cboDestLine->count() == 0) {
        // A card without a mixer of its own has no input lines: nothing of
        // the card chosen before may stay on show.
        refill(cboInput, [] {});
        List2->clear();
        List3->clear();
        return;
    }
    select(cboDestLine, cboDestLine->count() >= 2 ? 1 : 0);
}

void SoundCardPanel::chooseDestination() {
    const int dest = cboDestLine->currentIndex();
    if (dest < 0 || !hMixer) return;
    refill(cboInput, [] {});
    MixerLine line;
    line.dwDestination = static_cast<std::uint32_t>(dest);
    if (hMixer->getLineInfo(line, MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR) line = MixerLine{};
    fillControlList(line, destControls, List3);
    const unsigned sources = cboDestLine->itemData(dest).toUInt();
    refill(cboInput, [&] {
        for (std::uint32_t s = 0; s < sources; ++s) {
            MixerLine source;
            source.dwDestination = static_cast<std::uint32_t>(dest);
            source.dwSource = s;
            if (hMixer->getLineInfo(source, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) source = MixerLine{};
            cboInput->addItem(nameOf(source.szName, sizeof source.szName));
        }
    });
}

void SoundCardPanel::fillControlList(const MixerLine& line, std::array<MixerControlEntry, kControlTableSize>& table,
                                     QListWidget* list) {
    list->clear();
    if (!hMixer) return;
    std::vector<MixerControl> block(line.cControls);  // zero-filled, one record per control
    MixerLineControls request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(MixerControl);
    request.pamxctrl = block.data();
    if (line.cControls == 0 ||
        hMixer->getLineControls(request, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR)
        return;
    // A line of more than 21 controls offers its first 21.
    const std::size_t count = std::min<std::size_t>(block.size(), table.size());
    for (std::size_t i = 0; i < count; ++i) {
        table[i] = block[i];
        list->addItem(nameOf(block[i].szShortName, sizeof block[i].szShortName));
    }
    if (list->count() == 0) return;
    list->setCurrentRow(0);
    if (list == List2) {
        // The first control when it holds a real level, the last when the
        // first is a two-state switch.
        const std::int32_t first = getControlValue(table[static_cast<std::size_t>(list->currentRow())]);
        list->setCurrentRow(first > 1 ? 0 : list->count() - 1);
    }
}

void SoundCardPanel::chooseInput() {
    const int input = cboInput->currentIndex();
    if (input < 0 || !hMixer) return;
    List2->clear();
    MixerLine line;
    line.dwDestination = static_cast<std::uint32_t>(std::max(cboDestLine->currentIndex(), 0));
    line.dwSource = static_cast<std::uint32_t>(input);
    if (hMixer->getLineInfo(line, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR) return;
    fillControlList(line, sourceControls, List2);
    // The input selector lists its items in the reverse order of the source lines.
    const int selector = List3->currentRow();
    if (selector >= 0)
        setControlValue(destControls[static_cast<std::size_t>(selector)], cboInput->count() - input - 1);
}

void SoundCardPanel::showInputControl() {
    const int row = List2->currentRow();
    if (row < 0) return;
    bindSlider(Slider1, sourceControls[static_cast<std::size_t>(row)]);
}

void SoundCardPanel::showDestinationControl() {
    const int row = List3->currentRow();
    if (row < 0) return;
    bindSlider(Slider2, destControls[static_cast<std::size_t>(row)]);
}

void SoundCardPanel::writeInputLevel() {
    const int row = List2->currentRow();
    if (row >= 0 && row < kControlTableSize)
        setControlValue(sourceControls[static_cast<std::size_t>(row)], Slider1->value());
    // The selected range runs from 0 to the position.
    Slider1->setProperty("selStart", 0);
    Slider1->setProperty("selLength", Slider1->value());
}

void SoundCardPanel::writeDestinationControl() {
    const int row = List3->currentRow();
    if (row >= 0 && row < kControlTableSize)
        setControlValue(destControls[static_cast<std::size_t>(row)], Slider2->value());
    // A recording source chosen in another mixer program is followed here.
    const int inputs = cboInput->count();
    if (inputs == Slider2->maximum() + 1) select(cboInput, inputs - Slider2->value() - 1);
}

bool SoundCardPanel::setControlValue(const MixerControlEntry& entry, std::int32_t value) {
    if (!hMixer) return false;
    std::vector<std::int32_t> large;
    std::int32_t* buffer = detailsBuffer(values, entry, large);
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
    return hMixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
}

std::int32_t SoundCardPanel::getControlValue(const MixerControlEntry& entry) {
    if (!hMixer) return 0;
    std::vector<std::int32_t> large;
    std::int32_t* buffer = detailsBuffer(values, entry, large);
    MixerControlDetails d = detailsRequest(entry, buffer);
    if (hMixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE) != MMSYSERR_NOERROR) return 0;
    if (!isMultiple(entry)) return buffer[0];
    const auto items = static_cast<std::int32_t>(std::min<std::uint32_t>(entry.cMultipleItems, kValueBufferSize));
    for (std::int32_t i = 0; i < items; ++i)
        if (buffer[i] != 0) return i;
    return static_cast<std::int32_t>(entry.cMultipleItems);
}

void SoundCardPanel::connectControls() {
    if (controlsConnected_) return;
    controlsConnected_ = true;
    // The station hears of the choice first, then the card's chain follows it.
    connect(cboAudioSource, &QComboBox::currentIndexChanged, this, &SoundCardPanel::syncSoundChoice);
    connect(cboInput, &QComboBox::currentIndexChanged, this, &SoundCardPanel::syncSoundChoice);
    connect(cboAudioSource, &QComboBox::currentIndexChanged, this, [this] { chooseCard(); });
    connect(cboDestLine, &QComboBox::currentIndexChanged, this, [this] { chooseDestination(); });
    connect(cboInput, &QComboBox::currentIndexChanged, this, [this] { chooseInput(); });
    connect(List2, &QListWidget::currentRowChanged, this, [this] { showInputControl(); });
    connect(List3, &QListWidget::currentRowChanged, this, [this] { showDestinationControl(); });
    connect(Slider1, &QSlider::valueChanged, this, [this] { writeInputLevel(); });
    connect(Slider2, &QSlider::valueChanged, this, [this] { writeDestinationControl(); });
}

// Moves a level slider to the current value of the control selected in its
// list. False when the list has controls but none of the table is selected.
bool SoundCardPanel::showLevel(const QListWidget* list,
                               const std::array<MixerControlEntry, kControlTableSize>& table, QSlider* slider) {
    // A card without a mixer has no controls to show; its clock, status and
    // daily start must go on all the same.
    if (list->count() == 0) return true;
    const int row = list->currentRow();
    if (row < 0 || row >= kControlTableSize) return false;
    slider->setValue(getControlValue(table[static_cast<std::size_t>(row)]));
    return true;
}

bool SoundCardPanel::showLevels() {
    return showLevel(List2, sourceControls, Slider1) && showLevel(List3, destControls, Slider2);
}
