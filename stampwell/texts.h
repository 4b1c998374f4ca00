#pragma once
// Every text Stampwell shows, in one place, with its English meaning beside it.
// The window speaks Hungarian; the glosses are for maintainers.

#include <QString>

namespace olvo::stampwell::texts {

// Window and message-box title.
inline const QString kTitle = QStringLiteral("Stampwell");

// ---- captions ----------------------------------------------------------------
inline const QString kChooseRecording = QStringLiteral("Válassza ki a felvételt.");  // "Choose the recording."
inline const QString kOpenButton = QStringLiteral("Megnyítás...");                  // "Open..." (the original's spelling)
inline const QString kChannelLabel = QStringLiteral("Csatorna neve:");              // "Channel name:"
inline const QString kStartTimeLabel = QStringLiteral("Kezdési idő:");              // "Start time:"
inline const QString kLengthLabel = QStringLiteral("Hossz:");                       // "Length:"
inline const QString kStartDateLabel = QStringLiteral("Kezdési dátum:");            // "Start date:"
inline const QString kStartButton = QStringLiteral("Start");                        // "Start" (writes the file)
// "Stampwell 1.0 — timecode subtitles for recordings / the companion of the Olvo broadcast logger"
inline const QString kAbout = QStringLiteral(
    "<b>Stampwell</b> 1.0 &mdash; időkód-felirat a felvételekhez<br>"
    "az Olvo műsornapló-rögzítő társprogramja");

// ---- open dialog -------------------------------------------------------------
inline const QString kOpenDialogTitle = QStringLiteral("Megnyitás");  // "Open"
inline const QString kVideoFilter = QStringLiteral("Video fájl (*.wmv)");  // "Video file (*.wmv)"

// ---- messages ----------------------------------------------------------------
inline const QString kLengthIsZero = QStringLiteral("A Hossz mező nem lehet 00:00:00 !");  // "The Length field cannot be 00:00:00!"
inline const QString kNoRecordingChosen = QStringLiteral("Nincs kijelölve a felvétel!");   // "No recording is chosen!"
inline const QString kSubtitleDone = QStringLiteral("A timecode elkészült: ");            // "The timecode is ready: " + file name

// ---- command line ------------------------------------------------------------
// "Usage: stampwell [--help] [--version] / Writes the timecode subtitle file
// (.sub) of the recording you choose; the fields are filled from its file name.
// / this help / the program's version"
inline constexpr const char* kUsage =
    "Használat: stampwell [--help] [--version]\n"
    "Elkészíti a kiválasztott felvétel időkód-feliratfájlját (.sub) a felvétel mellé;\n"
    "a mezőket a felvétel fájlnevéből tölti ki.\n"
    "\n"
    "  --help      ez a súgó\n"
    "  --version   a program verziója\n";
// "stampwell: unknown argument: " + the argument
inline constexpr const char* kUnknownArgument = "stampwell: ismeretlen argumentum: ";

}  // namespace olvo::stampwell::texts
