#pragma once
// The sound-card panel: the sound-card list, the chain of choices through the
// card's mixer that makes the chosen input the card's recording source, and
// the level slider. The chosen card and input go on to the station; choosing
// a card restarts the level meter on it.

#include "platform/audio/mixer.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace olvo::recorder {
class Station;
}
class LevelMeterPanel;
class QComboBox;
class QListWidget;
class QSlider;
class QWidget;

// The record held for each mixer control (the system's own control description).
using MixerControlEntry = olvo::audio::MixerControl;

inline constexpr int kControlTableSize = 21;  // entries 0 to 20
inline constexpr int kValueBufferSize = 51;   // values 0 to 50

class SoundCardPanel final : public QObject {
public:
    // The lists and sliders are made in `widgetParent`; the panel belongs to `owner`.
    SoundCardPanel(olvo::recorder::Station& station, LevelMeterPanel& meter, QWidget* widgetParent, QObject* owner);

    // ---- widgets ---------------------------------------------------------------
    QComboBox* cboAudioSource = nullptr;  // sound card to record from
    QComboBox* cboInput = nullptr;        // input line of the card's mixer
    QComboBox* cboDestLine = nullptr;     // hidden: the mixer's destination lines
    QListWidget* List2 = nullptr;         // hidden: controls of the input line
    QListWidget* List3 = nullptr;         // hidden: controls of the destination line
    QSlider* Slider1 = nullptr;           // input level
    QSlider* Slider2 = nullptr;           // hidden: destination level

    // Fills the card list, while it is empty, with the wave-input devices that
    // record 44.1 kHz stereo 16-bit, and selects the first (which runs the
    // card choice). False when no device qualifies.
    bool fillSoundCards();
    // The sound card and input line named in the last state, selected when an
    // entry carries exactly that name (case-sensitive).
    void selectSaved(const QString& card, const QString& input);
    // The lists' selection, as the station records and saves it.
    void syncSoundChoice();

    // What the operator's choices run.
    void chooseCard();            // opens the card's mixer, fills its lines, restarts the meter
    void chooseDestination();     // fills the inputs of the destination line
    void chooseInput();           // makes the input the recording source
    void showInputControl();      // control of the input line -> Slider1
    void showDestinationControl();  // control of the destination line -> Slider2
    void writeInputLevel();       // Slider1 -> the card
    void writeDestinationControl();  // Slider2 -> the card, follows outside changes

    bool setControlValue(const MixerControlEntry& entry, std::int32_t value);
    std::int32_t getControlValue(const MixerControlEntry& entry);

    // The clock's first step: the level sliders show the current values of the
    // selected controls (levels changed outside the program show up here). False
    // when a list has controls but none of its table is selected.
    bool showLevels();

    // Connects the controls' signals to the handlers above (once).
    void connectControls();
    // The mixer's step of the exit: closes it.
    void release();

    // ---- state -------------------------------------------------------------------
    // The open mixer and its control tables
    std::unique_ptr<olvo::audio::Mixer> hMixer;
    std::array<MixerControlEntry, kControlTableSize> sourceControls{};
    std::array<MixerControlEntry, kControlTableSize> destControls{};
    std::array<std::int32_t, kValueBufferSize> values{};

private:
    void fillDestinationLines();
    void fillControlList(const olvo::audio::MixerLine& line, std::array<MixerControlEntry, kControlTableSize>& table,
                         QListWidget* list);
    template <typename Fill>
    void refill(QComboBox* box, Fill fill);
    void bindSlider(QSlider* slider, const MixerControlEntry& entry);
    bool showLevel(const QListWidget* list, const std::array<MixerControlEntry, kControlTableSize>& table,
                   QSlider* slider);

    olvo::recorder::Station& station_;
    LevelMeterPanel& meter_;
    bool controlsConnected_ = false;
};
