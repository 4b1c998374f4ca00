#pragma once
// The window's texts (captions, tool tips, the window's own messages and the
// preview's log lines), with their English meaning beside each; the
// station's texts come with recorder/core/texts.h, in the same namespace.

#include "recorder/core/texts.h"

#include <QString>

namespace olvo::recorder::texts {

// "Do you really want to stop the recording?" (sic)
inline const QString kConfirmStop = QStringLiteral("Valóban le akarja allítani a kódolást?");

// ---- start/stop button (window/schedule_editor) ------------------------------
// The caption shows the station's armed state.
inline const QString kStartCaption = QStringLiteral("&Start");
inline const QString kStopCaption = QStringLiteral("&Stop");

// ---- preview copy and index jobs (window/preview_controller) --------------------
// "<the> <script> file cannot be written."
inline const QString kScriptNotWritable = QStringLiteral(" fájl nem írható.");
// "<the> <script> cannot be started: " + reason
inline const QString kCannotStart = QStringLiteral(" nem indítható: ");
inline const QString kCopyingRecording = QStringLiteral("Felvétel másolása...");  // "Copying the recording..."
inline const QString kIndexing = QStringLiteral("Fájl indexelése...");             // "Indexing the file..."
// "The file cannot be indexed because WMIndexer is already running. Seeking
// within the recording will not work this time."
inline const QString kIndexerBusy = QStringLiteral(
    "A fájl indexelése nem lehetséges mert a WMIndexer már fut. A felvételen belüli "
    "pozicionálás ez alkalommal nem működik.");

// ---- preview chain (window/preview_controller) ---------------------------------
// The steps the chain waits for, as the stall line names them: "copying the
// recording", "indexing the file", "making the timecode".
inline const QString kStepCopy = QStringLiteral("a felvétel másolása");
inline const QString kStepIndex = QStringLiteral("a fájl indexelése");
inline const QString kStepTimecode = QStringLiteral("a timecode generálása");
// "Preview cancelled: <step> did not finish within %1 seconds."
inline const QString kPreviewCancelled = QStringLiteral("Előnézet megszakítva: ");
inline const QString kStepStalled = QStringLiteral(" %1 másodperc alatt sem fejeződött be.");
// "Copying the file finished: " + folder
inline const QString kCopyFinished = QStringLiteral("Fájl másolása befejeződött: ");
// "Preview cancelled: the copy of the recording was not made (<path>)."
inline const QString kCopyMissing = QStringLiteral("Előnézet megszakítva: a felvétel másolata nem jött létre (");
// "<file> indexing finished." (sic)
inline const QString kIndexFinished = QStringLiteral(" fájl indexelése befejeződöt.");
// "Preview cancelled: the indexed file was not made (<path>)."
inline const QString kIndexMissing = QStringLiteral("Előnézet megszakítva: az indexelt fájl nem jött létre (");
inline const QString kClosingParenthesisDot = QStringLiteral(").");
// "<file> recording playing..."
inline const QString kPlaying = QStringLiteral(" felvétel lejátszása...");
// "<the> <player> player program cannot be started: "
inline const QString kPlayerCannotStart = QStringLiteral(" lejátszó program nem indítható: ");
// "<the> <program> program not found!"
inline const QString kProgramNotFound = QStringLiteral(" program nem található!");
// "Nothing recorded!" (message box)
inline const QString kNothingRecorded = QStringLiteral("Nincs rögzítés!");
// "Preview cancelled: making the timecode failed (Cuewright's exit code: %1)."
inline const QString kPreviewTimecodeFailed = QStringLiteral(
    "Előnézet megszakítva: a timecode generálása nem sikerült (Cuewright kilépési "
    "kódja: %1).");
// "<the> <folder> folder cannot be opened: "
inline const QString kFolderCannotOpen = QStringLiteral(" mappa nem nyitható meg: ");
// "xdg-open ended with code <n> (no program on this desktop opens a folder?)"
inline const QString kOpenerFailed =
    QStringLiteral("az xdg-open %1 kóddal lépett ki (nincs a mappát megnyitó program ezen az asztalon?)");

// "The olvod service records the station of the folder <folder>; one Olvo may use a station folder at a time."
inline const QString kFolderRunByService =
    QStringLiteral("A(z) %1 mappa állomását az olvod szolgáltatás rögzíti; egy állomásmappát egyszerre csak egy Olvo használhat.");

// ---- sound card choice (window/sound_card_panel) ------------------------------
inline const QString kNoSoundCard = QStringLiteral("Nincs hangkártya telepítve!");     // "No sound card installed!"
// "The sound card is in use!" (message box)
inline const QString kSoundCardBusy = QStringLiteral("A hangkártya használatban van!");

// ---- exit question (window/shutdown) -----------------------------------------
inline const QString kConfirmExit = QStringLiteral("Valóban ki akar lépni?");  // "Do you really want to exit?"

// ---- main window (window/main_window) ---------------------------------------------
// Captions. The mode buttons: "Now", "Once", "Daily".
inline const QString kModeNowCaption = QStringLiteral("&Most");
inline const QString kModeOnceCaption = QStringLiteral("1&X");
inline const QString kModeDailyCaption = QStringLiteral("&Napi");
inline const QString kSetupCaption = QStringLiteral("Se&tup");
inline const QString kMediaCaption = QStringLiteral("Media");
inline const QString kExitCaption = QStringLiteral("&Kilép");                           // "E&xit"
inline const QString kStationLabel = QStringLiteral("Műsorszolgáltató megnevezése:");  // "Broadcaster's name:"
inline const QString kShortNameLabel = QStringLiteral("Rövid neve:");                  // "Short name:"
inline const QString kDeviceLabel = QStringLiteral("Rögzítő eszköz:");                 // "Recording device:"
inline const QString kInputLabel = QStringLiteral("Bemenet:");                         // "Input:"
inline const QString kStartLabel = QStringLiteral("Kezdés:");                          // "Start:"
inline const QString kEndLabel = QStringLiteral("Vége:");                              // "End:"
inline const QString kLengthLabel = QStringLiteral("Hossz:");                          // "Length:"
// Captions of the status row: "Time:", "Date:", "Bit rate:", "Recorded time:", "File size:".
inline const QString kTimeLabel = QStringLiteral("Idő:");
inline const QString kDateLabel = QStringLiteral("Dátum:");
inline const QString kBitrateLabel = QStringLiteral("Bitráta:");
inline const QString kRecordedTimeLabel = QStringLiteral("Kódolási idő:");
inline const QString kFileSizeLabel = QStringLiteral("Fájl mérete:");
// The tray icon's menu: "&Restore", "E&xit".
inline const QString kTrayRestore = QStringLiteral("&Visszállítás");
inline const QString kTrayExit = QStringLiteral("&Kilépés");
// Tool tips.
// "Name of the recording sound card"
inline const QString kTipSoundCard = QStringLiteral("Rögzítő hangkártya neve");
inline const QString kTipInput = QStringLiteral("Bemenet");                          // "Input"
inline const QString kTipDestLine = QStringLiteral("Bemeneti jel");                  // "Input signal"
inline const QString kTipLevel = QStringLiteral("Jelszint");                         // "Signal level"
inline const QString kTipLeftScope = QStringLiteral("Bal csatorna - kijelző");       // "Left channel - display"
inline const QString kTipRightScope = QStringLiteral("Jobb csatorna - kijelző");     // "Right channel - display"
inline const QString kTipLeftMeter = QStringLiteral("Bal csatorna - jelszint");      // "Left channel - level"
inline const QString kTipRightMeter = QStringLiteral("Jobb csatorna - jelszint");    // "Right channel - level"
inline const QString kTipPlay = QStringLiteral("Rögzítés lejátszása");               // "Play the recording"
inline const QString kTipStartTime = QStringLiteral("Kódolás kezdeti ideje");        // "Start time of the recording"
inline const QString kTipEnd = QStringLiteral("Kódolás vége");                       // "End of the recording"
inline const QString kTipLength = QStringLiteral("Kódolás tartama");                 // "Length of the recording"
inline const QString kTipModeNow = QStringLiteral("Azonnali indítás");               // "Start at once"
inline const QString kTipModeOnce = QStringLiteral("Egyszeri indítás");              // "Start once"
inline const QString kTipModeDaily = QStringLiteral("Ismételt napi indítás");        // "Start every day"
inline const QString kTipStartStop = QStringLiteral("Kódolás indítása - megállítása");  // "Start - stop the recording"
inline const QString kTipRecordedTime = QStringLiteral("Rögzített idő");             // "Recorded time" (bar and label)
inline const QString kTipTime = QStringLiteral("Aktuális idő");                      // "Current time"
inline const QString kTipDate = QStringLiteral("Aktuális dátum");                    // "Current date"
inline const QString kTipBitrate = QStringLiteral("Kódolt média bitrátája");         // "Bit rate of the encoded media"
inline const QString kTipSize = QStringLiteral("Kódolt fájl mérete");                // "Size of the encoded file"
inline const QString kTipSetup = QStringLiteral("Program beállítások");              // "Program settings"
inline const QString kTipMedia = QStringLiteral("Felvételek mappája");               // "Folder of the recordings"
inline const QString kTipExit = QStringLiteral("Program kilépés");                   // "Exit the program"
// ---- settings dialog (window/settings_dialog) -------------------------------------
inline const QString kSettingsCaption = QStringLiteral("OLVO.ini - Beállítások");  // "OLVO.ini - Settings"
// Field captions: "Broadcaster's name:" (sic), "Short name:", "Encoder video
// file:", "Media player:", "Media folder:".
inline const QString kStationNameField = QStringLiteral("Müsorszolgáltató neve:");
inline const QString kVideoField = QStringLiteral("Encoder videó fájl:");
inline const QString kPlayerField = QStringLiteral("Média lejátszó:");
inline const QString kMediaFolderField = QStringLiteral("Media mappa:");
inline const QString kMakeTimecode = QStringLiteral("Timecode készítés");  // "Make timecode"
// Continuous recording, and the length of its files: "Continuous recording",
// "File length:", "15 minutes", "30 minutes", "1 hour", "24 hours", "%1 seconds".
inline const QString kContinuous = QStringLiteral("Folyamatos rögzítés");
inline const QString kFileLengthField = QStringLiteral("Fájlhossz:");
inline const QString kQuarterHour = QStringLiteral("15 perc");
inline const QString kHalfHour = QStringLiteral("30 perc");
inline const QString kOneHour = QStringLiteral("1 óra");
inline const QString kOneDay = QStringLiteral("24 óra");
inline const QString kSeconds = QStringLiteral("%1 másodperc");
// "Recording without a break, in files switched by the clock (olvo-extra.ini)"
inline const QString kTipContinuous =
    QStringLiteral("Megszakítás nélküli rögzítés, az óra szerint váltott fájlokban (olvo-extra.ini)");
// The watching and keeping fields (olvo-extra.ini).
inline const QString kWatchingGroup = QStringLiteral("Felügyelet és megőrzés (olvo-extra.ini)");
inline const QString kSilenceThresholdField = QStringLiteral("Csend határa (dBFS):");
inline const QString kSilenceSecondsField = QStringLiteral("Csend ideje (mp):");
inline const QString kAlarmCommandField = QStringLiteral("Riasztási parancs:");
inline const QString kAlarmWebhookField = QStringLiteral("Webhook:");
inline const QString kRetentionDaysField = QStringLiteral("Megőrzés (nap):");
inline const QString kDiskFloorField = QStringLiteral("Szabad hely határa:");
inline const QString kLegalHoldField = QStringLiteral("Jogi zárolás:");
inline const QString kTipSilence =
    QStringLiteral("Riasztás, ha mindkét csatorna ennyi ideig ez alatt a szint alatt marad felvétel közben");
inline const QString kTipAlarmCommand = QStringLiteral(
    "Program és argumentumai (parancsértelmező nélkül); a végére kerül a rövid név, a riasztás, raised/cleared és a szöveg");
inline const QString kTipAlarmWebhook = QStringLiteral("Ide küldi a program JSON-ban a riasztásokat (http vagy https)");
inline const QString kTipRetentionDays = QStringLiteral("Ennyi napnál régebbi felvételek törlődnek; 0: minden megmarad");
inline const QString kTipDiskFloor =
    QStringLiteral("Ennél kevesebb szabad helynél a legrégebbi nem zárolt felvételek előbb törlődnek, vagy riasztás jön");
inline const QString kTipLegalHold =
    QStringLiteral("Ezeknek a napoknak a felvételei nem törlődnek: 2026-03-14..2026-03-20, 2026-04-01");
inline const QString kPlaceholderDefault = QStringLiteral("alapérték");
inline const QString kPlaceholderDiskFloor = QStringLiteral("2G vagy 5%");
inline const QString kPlaceholderNone = QStringLiteral("nincs");
// "The value given cannot be used: "<value>". <rule> The value in use stays."
inline const QString kSettingUnusable = QStringLiteral("A megadott érték nem használható: \"%1\".\n\n%2\n\nAz eddigi érték marad.");
inline const QString kOkCaption = QStringLiteral("&OK");
inline const QString kCancelCaption = QStringLiteral("&Mégse");            // "&Cancel"
inline const QString kBrowseCaption = QStringLiteral("...");
inline const QString kAttention = QStringLiteral("Figyelem: ");            // "Attention: "
// "The settings apply to every running OLVO program!"
inline const QString kSettingsApplyToAll =
    QStringLiteral("A beállítások, az összes futó OLVO alkalmazásra érvényesek!");
// "Olvo / broadcast recorder / A station's sound, night and day, with time
// stamps and subtitled timecode."
inline const QString kAbout = QStringLiteral(
    "Olvo\nadásrögzítő\n\nEgy állomás hangja, éjjel-nappal, "
    "időbélyeggel és feliratos időkóddal.");
// Tool tips.
inline const QString kTipBrowse = QStringLiteral("Böngésző");                                      // "Browser"
// "8 characters long without accents is advised"
inline const QString kTipShortName = QStringLiteral("Ajánlott 8 karakter hosszú és ékezetek nélkül");
// "Background picture file of the recording"
inline const QString kTipVideo = QStringLiteral("Felvétel háttérkép fájl");
// "Player for checking the recording"
inline const QString kTipPlayer = QStringLiteral("Lejátszó a rögzítés ellenőrzéséhez");
// "Where the recordings go..."
inline const QString kTipMediaFolder = QStringLiteral("Felvételek helye...");
inline const QString kTipDrive = QStringLiteral("Meghajtó");                                        // "Drive"
inline const QString kTipFolders = QStringLiteral("Mappák");                                        // "Folders"
// "Save and close the window"
inline const QString kTipOk = QStringLiteral("Mentés és ablak bezárása");
// "Leave without saving"
inline const QString kTipCancel = QStringLiteral("Mentés nélküli kilépés");
// File dialogs' filters: "Video file (*.wmv)", "Media player (*)".
inline const QString kVideoFilter = QStringLiteral("Video fájl (*.wmv)");
inline const QString kPlayerFilter = QStringLiteral("Média lejátszó (*)");
// "The short name is at most 8 characters long and must not hold:  \ / : * ? " < > |"
inline const QString kShortNameRule =
    QStringLiteral("A rövid név maximális hossza 8 karakter és ne tartalmazza a következőket:  \\ / : * ? \" < > |");

}  // namespace olvo::recorder::texts
