#pragma once
// The recorder's own texts (captions, messages, log lines), module by module,
// with their English meaning beside each. The program speaks Hungarian; the
// glosses are for maintainers. The texts are kept to the letter: the log is
// read by people and by scripts, and some wording (spelling included) is the
// one operators know.

#include <QString>

namespace olvo::recorder::texts {

// ---- start/stop button (recording/start_stop) ---------------------------------
// The caption is the armed state; read and set it through scheduleArmed() and
// showScheduleArmed() in recording/start_stop.h.
inline const QString kStartCaption = QStringLiteral("&Start");
inline const QString kStopCaption = QStringLiteral("&Stop");

// ---- arming and stopping (recording/start_stop) --------------------------------
inline const QString kNoLengthGiven = QStringLiteral("Nincs megadva kódolási idő!");  // "No recording length given!"
// The schedule summary logged when arming: "Channel: …; Sound recording device: …;
// Start: …; End: …; Length: …."
inline const QString kSummaryChannel = QStringLiteral("Csatorna: ");
inline const QString kSummaryDevice = QStringLiteral(" Hangrögzítő eszköz: ");
inline const QString kSummaryStart = QStringLiteral(" Kezdés: ");
inline const QString kSummaryEnd = QStringLiteral(" Vége: ");
inline const QString kSummaryLength = QStringLiteral(" Hossz: ");
// "Do you really want to stop the recording?" (the original's spelling)
inline const QString kConfirmStop = QStringLiteral("Valóban le akarja allítani a kódolást?");
inline const QString kRecordingProcessStopped = QStringLiteral("Kódolási folyamat leállítva!");  // "Recording process stopped!"
inline const QString kEncoderStopped = QStringLiteral("Encoder leállítva!");                     // "Encoder stopped!"
inline const QString kAutomaticStart = QStringLiteral("Automatikus indítás (--start).");          // "Automatic start (--start)."

// ---- starting a recording (recording/start_encoder) ----------------------------
// "Windows Media Encoder is not installed! The program exits." (message box;
// the log line puts "A " in front)
inline const QString kEncoderMissing = QStringLiteral("Windows Media Encoder nincs telepítve! A program kilép.");
inline const QString kEncoderMissingLogPrefix = QStringLiteral("A ");
inline const QString kUnknownError = QStringLiteral("Ismeretlen hiba: ");  // "Unknown error: " + number and text
// The encoder's failure text for a length that is not a time: "The length is not a valid time: "
inline constexpr const char* kLengthNotATime = "A hossz nem érvényes idő: ";
// Ending of the file name used when the planned file is held by another
// process ("FIGYELEM": "ATTENTION").
inline const QString kFallbackSuffix = QStringLiteral(".FIGYELEM.wmv");
// "The recording cannot get at the file <name>, because another process is using it!"
inline const QString kFileInUseBefore = QStringLiteral("A kódolási folyamat nem fér hozzá a ");
inline const QString kFileInUseAfter = QStringLiteral(" fájlhoz, mert azt egy másik folyamat használja!");
inline const QString kFallbackNameUsed = QStringLiteral("Fájlnév kiegészítés - .FIGYELEM.wmv ");  // "File name extended - …" + new name
// "Recording of the file <name> has started..." CR LF " CAUTION! The next recording will not start!"
inline const QString kRecordingStartedBefore = QStringLiteral("A(z) ");
inline const QString kRecordingStartedAfter = QStringLiteral(" fájl rögzítése elindult...");
inline const QString kNextRecordingWillNotStart = QStringLiteral(" VIGYÁZAT! A következő rögzítés nem indul el!");
// "The encoder profile is not suitable!" (the original's spelling; message and log)
inline const QString kProfileUnusable = QStringLiteral("Az Encoder profájl nem megfelelő!");
inline const QString kNoSoundCardSelected = QStringLiteral("Nincs kijelölve hangkártya!");                  // "No sound card selected!" (log)
inline const QString kSoundCardSettingsWrong = QStringLiteral("Hangkártya beállítások nem megfelelőek!");  // "Sound card settings are not right!" (message)
inline const QString kCodecErrorMessage = QStringLiteral("Kodek hiba! ");  // "Codec error!" (message box, with its trailing space)
inline const QString kCodecErrorLog = QStringLiteral("Kodek hiba!");       // "Codec error!" (log)
// "The requested video codec is not installed!" + the profile; the message box
// puts a space before the profile, the log does not.
inline const QString kVideoCodecMissingLog = QStringLiteral("A kért videokodek nincs telepitve!");
inline const QString kVideoCodecMissingMessage = QStringLiteral("A kért videokodek nincs telepitve! ");
// "Starting the encoder - NOW / ONCE / DAILY": the mode of the start.
inline const QString kStartingNow = QStringLiteral("Encoder indítása - MOST");
inline const QString kStartingOnce = QStringLiteral("Encoder indítása - 1X");
inline const QString kStartingDaily = QStringLiteral("Encoder indítása - NAPI");

// ---- recording monitor (recording/recording_monitor) ---------------------------
inline const QString kWaitingForStart = QStringLiteral("Várakozás indításra.... ");  // "Waiting for the start.... "
inline const QString kRecordingFinished = QStringLiteral("Kódolás befejezve. Fájl neve: ");  // "Recording finished. File name: "
// "Recording error! Writing the file <name> stopped: <cause> (<number> <text>)"
inline const QString kWriteStoppedBefore = QStringLiteral("Kódolási hiba! A(z) ");
inline const QString kWriteStoppedAfter = QStringLiteral(" fájl írása megszakadt: ");
// The causes, in the operator's words.
inline const QString kCauseDiskFull = QStringLiteral("betelt a lemez");                    // "the disk is full"
inline const QString kCauseFileGone = QStringLiteral("a fájl vagy a mappája eltűnt");      // "the file or its folder is gone"
inline const QString kCauseNoWriteRight = QStringLiteral("nincs írási jog");               // "no right to write"
inline const QString kCauseFileTooLarge = QStringLiteral("a fájl elérte a legnagyobb megengedett méretet");  // "the file reached the largest size allowed"
inline const QString kCauseDriveGone = QStringLiteral("a meghajtó nem elérhető");          // "the drive is not available"
inline const QString kCauseWriteError = QStringLiteral("írási hiba");                      // "write error"
// Units of the statistics labels: size in kilobytes, bit rate in kilobits per second.
inline const QString kKilobytesUnit = QStringLiteral(" Kb");
inline const QString kKilobitsPerSecondUnit = QStringLiteral(" Kbps");

// ---- status picture's tool tip (recording/clock_watchdog) ----------------------
inline const QString kStatusInactive = QStringLiteral("Encoder inaktív");  // "Encoder inactive"
inline const QString kStatusError = QStringLiteral("Encoder hiba!");       // "Encoder error!"
inline const QString kStatusWaiting = QStringLiteral("Nincs felvétel");    // "Not recording"
inline const QString kStatusRecording = QStringLiteral("Felvétel");        // "Recording"

}  // namespace olvo::recorder::texts
