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
// "Do you really want to stop the recording?" (sic)
inline const QString kConfirmStop = QStringLiteral("Valóban le akarja allítani a kódolást?");
// "Recording process stopped!"
inline const QString kRecordingProcessStopped = QStringLiteral("Kódolási folyamat leállítva!");
inline const QString kEncoderStopped = QStringLiteral("Encoder leállítva!");                     // "Encoder stopped!"
// "Automatic start (--start)."
inline const QString kAutomaticStart = QStringLiteral("Automatikus indítás (--start).");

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
// "File name extended - …" + new name
inline const QString kFallbackNameUsed = QStringLiteral("Fájlnév kiegészítés - .FIGYELEM.wmv ");
// "<the> <name> file recording has started..." CR LF " CAUTION! The next recording will not start!"
inline const QString kRecordingStartedAfter = QStringLiteral(" fájl rögzítése elindult...");
inline const QString kNextRecordingWillNotStart = QStringLiteral(" VIGYÁZAT! A következő rögzítés nem indul el!");
// "The encoder profile is not suitable!" (sic; message and log)
inline const QString kProfileUnusable = QStringLiteral("Az Encoder profájl nem megfelelő!");
// "No sound card selected!" (log)
inline const QString kNoSoundCardSelected = QStringLiteral("Nincs kijelölve hangkártya!");
// "Sound card settings are not right!" (message)
inline const QString kSoundCardSettingsWrong = QStringLiteral("Hangkártya beállítások nem megfelelőek!");
// "Codec error!" (message box, with its trailing space)
inline const QString kCodecErrorMessage = QStringLiteral("Kodek hiba! ");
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
// "Recording finished. File name: "
inline const QString kRecordingFinished = QStringLiteral("Kódolás befejezve. Fájl neve: ");
// "Recording error! Writing the file <name> stopped: <cause> (<number> <text>)"
inline const QString kWriteStoppedBefore = QStringLiteral("Kódolási hiba! A(z) ");
inline const QString kWriteStoppedAfter = QStringLiteral(" fájl írása megszakadt: ");
// The causes, in the operator's words.
inline const QString kCauseDiskFull = QStringLiteral("betelt a lemez");                    // "the disk is full"
// "the file or its folder is gone"
inline const QString kCauseFileGone = QStringLiteral("a fájl vagy a mappája eltűnt");
inline const QString kCauseNoWriteRight = QStringLiteral("nincs írási jog");               // "no right to write"
// "the file reached the largest size allowed"
inline const QString kCauseFileTooLarge = QStringLiteral("a fájl elérte a legnagyobb megengedett méretet");
// "the drive is not available"
inline const QString kCauseDriveGone = QStringLiteral("a meghajtó nem elérhető");
inline const QString kCauseWriteError = QStringLiteral("írási hiba");                      // "write error"
// Units of the statistics labels: size in kilobytes, bit rate in kilobits per second.
inline const QString kKilobytesUnit = QStringLiteral(" Kb");
inline const QString kKilobitsPerSecondUnit = QStringLiteral(" Kbps");

// ---- status picture's tool tip (recording/clock_watchdog) ----------------------
inline const QString kStatusInactive = QStringLiteral("Encoder inaktív");  // "Encoder inactive"
inline const QString kStatusError = QStringLiteral("Encoder hiba!");       // "Encoder error!"
inline const QString kStatusWaiting = QStringLiteral("Nincs felvétel");    // "Not recording"
inline const QString kStatusRecording = QStringLiteral("Felvétel");        // "Recording"

// ---- shared pieces ---------------------------------------------------------------
// The article put before a file, folder or program name in the log ("the").
inline const QString kArticle = QStringLiteral("A(z) ");

// ---- preview copy and index jobs (preview/batch_jobs) ---------------------------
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

// ---- preview chain (preview/preview_playback) ----------------------------------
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

// ---- timecode subtitles (preview/timecode_trigger) ------------------------------
// "Making the timecode..."
inline const QString kTimecodeWorking = QStringLiteral("Timecode generálás...");
// "Making the timecode finished."
inline const QString kTimecodeFinished = QStringLiteral("Timecode generálása befejeződött.");
// "Making the timecode failed (Cuewright's exit code: %1)."
inline const QString kTimecodeFailed =
    QStringLiteral("A timecode generálása nem sikerült (Cuewright kilépési kódja: %1).");
// "<the> <program> program cannot be started: "
inline const QString kProgramCannotStart = QStringLiteral(" program nem indítható: ");
inline const QString kNoTimecode = QStringLiteral(". Timecode nem készül.");          // ". No timecode is made."
// "No timecode is made: the start (<start>) or the length (<length>) is not a readable time."
inline const QString kNoTimecodeStart = QStringLiteral("Timecode nem készül: a kezdés (");
inline const QString kNoTimecodeLength = QStringLiteral(") vagy a hossz (");
inline const QString kNoTimecodeEnd = QStringLiteral(") nem értelmezhető idő.");
// "The timecode file was not made: " + path
inline const QString kSubtitleMissing = QStringLiteral("A timecode fájl nem jött létre: ");

// ---- sound card (audio/mixer_lines, audio/level_meter) ------------------------
// "The sound card is in use!" (message box)
inline const QString kSoundCardBusy = QStringLiteral("A hangkártya használatban van!");
// "Sound card error: <card> not available (<reason>)"
inline const QString kSoundCardLost = QStringLiteral("Hangkártya hiba: ");
inline const QString kSoundCardLostAfter = QStringLiteral(" nem elérhető (");
// "Sound card available again: " + card
inline const QString kSoundCardBack = QStringLiteral("Hangkártya újra elérhető: ");

// ---- event log (shell/event_log) --------------------------------------------------
// "The log file cannot be opened: %1 (%2). The events show only in this window."
inline const QString kLogFileCannotOpen = QStringLiteral(
    "A napló fájl nem nyitható meg: %1 (%2). Az események csak ebben az "
    "ablakban látszanak.");
// The second line of the start header: "Program ID: " + run identifier.
inline const QString kProgramId = QStringLiteral(": Program ID: ");
// "Log window cleared because of the 32k size limit. Its content was saved
// to the file <log> . <n> bytes." (sic, with its double space)
inline const QString kLogWindowCleared =
    QStringLiteral("Log ablak, 32k méret korlát miatt törlődött. A tartlama mentve lett a(z)  ");
inline const QString kLogWindowClearedFile = QStringLiteral(" fájlba. ");
inline const QString kLogWindowClearedBytes = QStringLiteral(" byte.");

// ---- exit (shell/shutdown) ---------------------------------------------------------
inline const QString kConfirmExit = QStringLiteral("Valóban ki akar lépni?");  // "Do you really want to exit?"
// "Writing the event log. Ending the program."
inline const QString kWritingLogEnding = QStringLiteral("Esemény napló kiírása. Program befejezése.");
// "Saving the settings: " + last-state file
inline const QString kSavingSettings = QStringLiteral("Beállítások mentése: ");
// "Stop signal received (%1), the program ends its run."
inline const QString kStopSignal = QStringLiteral("Leállítási jelzés érkezett (%1), a program befejezi a futását.");
// "Stopping the recording failed: " + reason
inline const QString kStopRecordingFailedBecause = QStringLiteral("A felvétel leállítása nem sikerült: ");
// "Stopping the recording failed."
inline const QString kStopRecordingFailed = QStringLiteral("A felvétel leállítása nem sikerült.");

// ---- last state (shell/last_state) ----------------------------------------------
// "The last state cannot be read: %1 (%2)"
inline const QString kLastStateUnreadable = QStringLiteral("Az utolsó állapot nem olvasható: %1 (%2)");

// ---- settings file (shell/settings_file) ----------------------------------------
// The default station: "Test Radio 999.99 MHz", short name "test".
inline const QString kDefaultChannelName = QStringLiteral("Teszt Rádió 999.99 MHz");
inline const QString kDefaultChannelShortName = QStringLiteral("teszt");
// "The settings file cannot be read: %1 (%2). The program runs on the defaults."
inline const QString kSettingsUnreadable =
    QStringLiteral("A beállítás fájl nem olvasható: %1 (%2). A program az alapértékekkel fut.");
// " The program runs on the defaults."
inline const QString kRunsOnDefaults = QStringLiteral(" A program az alapértékekkel fut.");
// "Line 5 of the settings file (%1) is not a number from 0 to 255: "%2". The
// program runs on the defaults."
inline const QString kTimecodeFlagUnusable = QStringLiteral(
    "A beállítás fájl (%1) 5. sora nem 0 és 255 közötti szám: \"%2\". "
    "A program az alapértékekkel fut.");
// "The settings file cannot be written: %1 (%2)"
inline const QString kSettingsNotWritable = QStringLiteral("A beállítás fájl nem írható: %1 (%2)");
// "Line %2 of the settings file (%1) holds a control character: "%3"."
inline const QString kSettingsControlCharacter =
    QStringLiteral("A beállítás fájl (%1) %2. sora vezérlő karaktert tartalmaz: \"%3\".");
// "In line 2 of the settings file (%1) the short name ("%2") would name the
// settings file itself as the last-state file."
inline const QString kShortNameIsSettingsFile = QStringLiteral(
    "A beállítás fájl (%1) 2. sorában a rövid név (\"%2\") magát a beállítás fájlt "
    "nevezné meg utolsó állapot fájlként.");

// ---- main window (shell/form1) ----------------------------------------------------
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
// Start-up.
// "The media folder cannot be made: %1 (%2)"
inline const QString kMediaFolderNotMade = QStringLiteral("A média mappa nem hozható létre: %1 (%2)");
inline const QString kMissingFiles = QStringLiteral("Hiányzó fájl(ok):");              // "Missing file(s):" + the paths
// "Reading the last state: " + file
inline const QString kReadingLastState = QStringLiteral("Utolsó állapot beolvasása: ");
inline const QString kNoSoundCard = QStringLiteral("Nincs hangkártya telepítve!");     // "No sound card installed!"

// ---- settings dialog (shell/form2) ----------------------------------------------
inline const QString kSettingsCaption = QStringLiteral("OLVO.ini - Beállítások");  // "OLVO.ini - Settings"
// Field captions: "Broadcaster's name:" (sic), "Short name:", "Encoder video
// file:", "Media player:", "Media folder:".
inline const QString kStationNameField = QStringLiteral("Müsorszolgáltató neve:");
inline const QString kVideoField = QStringLiteral("Encoder videó fájl:");
inline const QString kPlayerField = QStringLiteral("Média lejátszó:");
inline const QString kMediaFolderField = QStringLiteral("Media mappa:");
inline const QString kMakeTimecode = QStringLiteral("Timecode készítés");  // "Make timecode"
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
// "Saving the settings failed: %1 (%2)"
inline const QString kSettingsNotSaved = QStringLiteral("A beállítások mentése nem sikerült: %1 (%2)");

}  // namespace olvo::recorder::texts
