#pragma once
// The station's own texts (messages, log lines, status texts), module by
// module, with their English meaning beside each. The program speaks
// Hungarian; the glosses are for maintainers. The texts are kept to the
// letter: the log is read by people and by scripts, and some wording (spelling
// included) is the one operators know. The window's captions and tool tips are
// in recorder/window/texts.h.

#include <QString>

namespace olvo::recorder::texts {

// ---- arming and stopping (core/start_stop) --------------------------------
inline const QString kNoLengthGiven = QStringLiteral("Nincs megadva kódolási idő!");  // "No recording length given!"
// The schedule summary logged when arming: "Channel: …; Sound recording device: …;
// Start: …; End: …; Length: …."
inline const QString kSummaryChannel = QStringLiteral("Csatorna: ");
inline const QString kSummaryDevice = QStringLiteral(" Hangrögzítő eszköz: ");
inline const QString kSummaryStart = QStringLiteral(" Kezdés: ");
inline const QString kSummaryEnd = QStringLiteral(" Vége: ");
inline const QString kSummaryLength = QStringLiteral(" Hossz: ");
// "Recording process stopped!"
inline const QString kRecordingProcessStopped = QStringLiteral("Kódolási folyamat leállítva!");
inline const QString kEncoderStopped = QStringLiteral("Encoder leállítva!");                     // "Encoder stopped!"
// "Automatic start (--start)."
inline const QString kAutomaticStart = QStringLiteral("Automatikus indítás (--start).");

// ---- starting a recording (core/start_encoder) ----------------------------
// "Windows Media Encoder is not installed! The program exits." (message box;
// the log line puts "A " in front)
inline const QString kEncoderMissing = QStringLiteral("Windows Media Encoder nincs telepítve! A program kilép.");
inline const QString kEncoderMissingLogPrefix = QStringLiteral("A ");
inline const QString kUnknownError = QStringLiteral("Ismeretlen hiba: ");  // "Unknown error: " + number and text
// "Encoding error! The file %1 cannot be written: %2 (%3 %4)." A start that
// failed for a cause the station knows (a full disk, a folder gone).
inline const QString kFileNotWritable = QStringLiteral("Kódolási hiba! A(z) %1 fájl nem írható: %2 (%3 %4).");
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
// "The daily recording from %1 was interrupted; the rest of it, from %2, goes into a new file (%3)."
inline const QString kDailySlotInterrupted =
    QStringLiteral("A %1-kor kezdődő napi felvétel megszakadt; a hátralévő része %2-től új fájlba kerül (%3).");
// "Encoding error! The daily recording cannot be started: %1: %2 (%3 %4). It is tried again at intervals."
inline const QString kDailyStartFailed = QStringLiteral(
    "Kódolási hiba! A napi felvétel nem indítható: %1: %2 (%3 %4). A program időközönként újra próbálja.");

// ---- continuous logging (core/continuous_logging) -------------------------------
// "Starting the encoder - CONTINUOUS"
inline const QString kStartingContinuous = QStringLiteral("Encoder indítása - FOLYAMATOS");
// The summary logged when arming: "...; Continuous recording; File length: hh:mm:ss."
inline const QString kSummaryContinuous = QStringLiteral(" Folyamatos rögzítés; Fájlhossz: ");
// "New file: " + path, after the finished line of the file before it.
inline const QString kNewFile = QStringLiteral("Új fájl: ");
// "The value of %1 in olvo-extra.ini cannot be used: "%2". It runs with %3."
inline const QString kExtraSettingUnusable =
    QStringLiteral("Az olvo-extra.ini %1 értéke nem használható: \"%2\". A program ezzel fut: %3.");
// "the value used so far" (the setting that could not be used keeps it)
inline const QString kPreviousValue = QStringLiteral("az eddigi érték");
// What the settings dialog tells about a value that cannot be used.
inline const QString kRuleSilenceThreshold =
    QStringLiteral("A csend határa -96 és -1 dBFS közötti szám lehet (például -50).");
inline const QString kRuleSilenceSeconds =
    QStringLiteral("A csend ideje 1 és 3600 közötti egész számú másodperc lehet (például 30).");
inline const QString kRuleAlarmCommand = QStringLiteral("A riasztási parancs egy program és argumentumai.");
inline const QString kRuleWebhook = QStringLiteral(
    "A webhook címe http:// vagy https:// kezdetű, gépnevet tartalmazó cím lehet (például https://figyelo.example/riasztas).");
inline const QString kRuleRetentionDays =
    QStringLiteral("A megőrzési idő napokban: 0 vagy pozitív egész szám (0: minden felvétel megmarad).");
inline const QString kRuleLegalHold = QStringLiteral(
    "A jogi zárolás napok és időszakok vesszővel elválasztott listája, például 2026-03-14..2026-03-20, 2026-04-01.");
inline const QString kRuleDiskFloor = QStringLiteral(
    "A szabad hely alsó határa méret (például 2G vagy 500M) vagy a lemez százaléka (például 5%) lehet; 0: nincs határ, üresen: 2G vagy 5%.");
// Alarms: "Silence at the input for <n> seconds!", "Sound at the input again (after <n> seconds of silence)."
inline const QString kSilenceAlarm = QStringLiteral("Csend a bemeneten %1 másodperce!");
inline const QString kSilenceCleared = QStringLiteral("Újra van hang a bemeneten (%1 másodperc csend után).");
// "The recording has not grown for <n> seconds: <file>", "The recording grows again: <file>",
// "Nothing is recorded any more.", "The recording runs again: <file>"
inline const QString kRecordingNotGrowing = QStringLiteral("A felvétel %1 másodperce nem nő: %2");
inline const QString kRecordingGrowsAgain = QStringLiteral("A felvétel újra nő: ");
inline const QString kRecordingNotWatched = QStringLiteral("Nincs futó felvétel.");
inline const QString kRecordingRunsAgain = QStringLiteral("A felvétel újra fut: ");
// "The file is shorter than planned: <file> (<n> s instead of the planned <m> s)", "Files of full length again: <file>"
inline const QString kShortFile = QStringLiteral("A fájl rövidebb a tervezettnél: %1 (%2 mp a tervezett %3 mp helyett)");
inline const QString kFileFullLength = QStringLiteral("A fájl ismét teljes hosszú: ");
// "The alarm cannot be delivered: <url> (<why>)."
inline const QString kAlarmNotDelivered = QStringLiteral("A riasztás nem kézbesíthető: %1 (%2).");
// "The alarm command cannot be started: <command> (<why>)."
inline const QString kAlarmCommandFailed = QStringLiteral("A riasztási parancs nem indítható: %1 (%2).");
// Retention: "Retention period over, deleted: <file>"
inline const QString kRetentionDeleted = QStringLiteral("Megőrzési idő lejárt, törölve: ");
// "Little free space (<free> free, the floor is <floor>), deleted early: <file>"
inline const QString kRetentionDeletedEarly = QStringLiteral("Kevés a szabad hely (%1 szabad, a határ %2), korábban törölve: %3");
// "Cannot be deleted: <file> (<reason>)"
inline const QString kRetentionNotDeleted = QStringLiteral("Nem törölhető: %1 (%2)");
// Evidence: "The signing key could be read by others, now only by its owner:
// <file>", "The signing key cannot be used (<file>: <error>); the recordings are
// not sealed."
inline const QString kSigningKeyLoosened =
    QStringLiteral("Az aláíró kulcsot mások is olvashatták, mostantól csak a tulajdonosa: ");
inline const QString kSigningKeyUnusable =
    QStringLiteral("Az aláíró kulcs nem használható (%1: %2); a felvételek nincsenek lepecsételve.");
// "Little free space on the recordings' disk: <free> free, the floor is <floor>. <how long it lasts>"
// (recordings inside their retention period are not deleted for it)
inline const QString kDiskFloorReached =
    QStringLiteral("Kevés a szabad hely a felvételek lemezén: %1 szabad, a határ %2. %3");
// "At the current rate (<bytes>/s) the disk is full in about <time>."
inline const QString kDiskFloorLastsFor = QStringLiteral("A mostani ütemben (%1/mp) kb. %2 múlva megtelik a lemez.");
// "Nothing is being recorded now."
inline const QString kDiskFloorNotWriting = QStringLiteral("Most nem íródik felvétel.");
// Lengths of time in the floor's alarm: "<n> days <n> hours", "<n> hours <n> minutes", "<n> minutes", "<n> seconds"
inline const QString kDaysHours = QStringLiteral("%1 nap %2 óra");
inline const QString kHoursMinutes = QStringLiteral("%1 óra %2 perc");
inline const QString kMinutesSpan = QStringLiteral("%1 perc");
inline const QString kSecondsSpan = QStringLiteral("%1 másodperc");
// "Alarm up before the restart: <name> (<text>)"
inline const QString kAlarmCarriedOver = QStringLiteral("Az újraindítás előtt fennállt riasztás: %1 (%2)");
// "The alarms up cannot be saved: <file> (<why>)"
inline const QString kAlarmsNotSaved = QStringLiteral("A fennálló riasztások nem menthetők: %1 (%2)");
// Cleared at start-up: "The log file can be written." / "The sound card is available: <card>"
inline const QString kLogFileWritable = QStringLiteral("A napló fájl írható: %1");
// "There is enough free space on the recordings' disk again."
inline const QString kDiskFloorKept = QStringLiteral("Ismét van elég szabad hely a felvételek lemezén.");
// "olvo-extra.ini cannot be read: %1 (%2). Continuous recording stays off."
inline const QString kExtraSettingsUnreadable =
    QStringLiteral("Az olvo-extra.ini nem olvasható: %1 (%2). A folyamatos rögzítés ki van kapcsolva.");

// ---- recording monitor (core/recording_monitor) ---------------------------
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

// ---- status picture's tool tip (core/clock_watchdog) ----------------------
inline const QString kStatusInactive = QStringLiteral("Encoder inaktív");  // "Encoder inactive"
inline const QString kStatusError = QStringLiteral("Encoder hiba!");       // "Encoder error!"
inline const QString kStatusWaiting = QStringLiteral("Nincs felvétel");    // "Not recording"
inline const QString kStatusRecording = QStringLiteral("Felvétel");        // "Recording"

// ---- shared pieces ---------------------------------------------------------------
// The article put before a file, folder or program name in the log ("the").
inline const QString kArticle = QStringLiteral("A(z) ");

// ---- timecode subtitles (core/timecode_writer) ------------------------------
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

// ---- sound card losses (audio/level_meter) ------------------------------------
// "Sound card error: <card> not available (<reason>)"
inline const QString kSoundCardLost = QStringLiteral("Hangkártya hiba: ");
inline const QString kSoundCardLostAfter = QStringLiteral(" nem elérhető (");
// "Sound card available again: " + card
inline const QString kSoundCardBack = QStringLiteral("Hangkártya újra elérhető: ");
// A network stream station's loss and return.
inline const QString kStreamLost = QStringLiteral("Hálózati adás hiba: ");
inline const QString kStreamBack = QStringLiteral("Hálózati adás újra elérhető: ");

// ---- event log (core/event_log) --------------------------------------------------
// "The log file cannot be opened: %1 (%2). The events are kept and written
// once the file can be opened; it is tried every 10 seconds."
inline const QString kLogFileCannotOpen = QStringLiteral(
    "A napló fájl nem nyitható meg: %1 (%2). Az eseményeket a program megőrzi, és beírja, "
    "amint a fájl megnyitható; 10 másodpercenként újra próbálja.");
// "The log file cannot be written: %1 (%2). ..." (the same promise)
inline const QString kLogFileCannotWrite = QStringLiteral(
    "A napló fájl nem írható: %1 (%2). Az eseményeket a program megőrzi, és beírja, "
    "amint a fájl írható; 10 másodpercenként újra próbálja.");
// "The log file is written again: %1 (%2 lines written late)."
inline const QString kLogFileWritableAgain = QStringLiteral("A napló fájl újra írható: %1 (%2 sor utólag beírva).");
// "%1 earlier lines could not be kept."
inline const QString kLogLinesLost = QStringLiteral("%1 korábbi sor nem maradt meg.");
// The second line of the start header: "Program ID: " + run identifier.
inline const QString kProgramId = QStringLiteral(": Program ID: ");
// "Log window cleared because of the 32k size limit. Its content was saved
// to the file <log> . <n> bytes." (sic, with its double space)
inline const QString kLogWindowCleared =
    QStringLiteral("Log ablak, 32k méret korlát miatt törlődött. A tartlama mentve lett a(z)  ");
inline const QString kLogWindowClearedFile = QStringLiteral(" fájlba. ");
inline const QString kLogWindowClearedBytes = QStringLiteral(" byte.");

// ---- exit (core/station, shell/shutdown) ----------------------------------------
// "Writing the event log. Ending the program."
inline const QString kWritingLogEnding = QStringLiteral("Esemény napló kiírása. Program befejezése.");
// "Saving the settings: " + last-state file
inline const QString kSavingSettings = QStringLiteral("Beállítások mentése: ");
// "Stop signal received (%1), the program ends its run."
inline const QString kStopSignal = QStringLiteral("Leállítási jelzés érkezett (%1), a program befejezi a futását.");
// "The connection to the display broke: the recording stops, the program exits."
inline const QString kDisplayLost = QStringLiteral("A képernyő kapcsolata megszakadt: a felvétel leáll, a program kilép.");
// "Stopping the recording failed: " + reason
inline const QString kStopRecordingFailedBecause = QStringLiteral("A felvétel leállítása nem sikerült: ");
// "Stopping the recording failed."
inline const QString kStopRecordingFailed = QStringLiteral("A felvétel leállítása nem sikerült.");

// ---- last state (core/last_state) ----------------------------------------------
// "The last state cannot be read: %1 (%2)"
inline const QString kLastStateUnreadable = QStringLiteral("Az utolsó állapot nem olvasható: %1 (%2)");
// "The last state cannot be saved: %1 (%2)"
inline const QString kLastStateNotSaved = QStringLiteral("Az utolsó állapot nem menthető: %1 (%2)");

// ---- settings file (core/settings_file) ----------------------------------------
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
// "The settings file (%1) is not a regular file. The program runs on the defaults."
inline const QString kSettingsNotAFile =
    QStringLiteral("A beállítás fájl (%1) nem közönséges fájl. A program az alapértékekkel fut.");
// "The settings file (%1) is saved in UTF-8; it is read so."
inline const QString kSettingsReadAsUtf8 =
    QStringLiteral("A beállítás fájl (%1) UTF-8 kódolású; a program így olvasta be.");
// "The settings file (%1) holds only %2 lines; it is kept as %3 and a new one made with the defaults."
inline const QString kSettingsTooShort = QStringLiteral(
    "A beállítás fájl (%1) csak %2 sort tartalmaz; megőrizve ezen a néven: %3. Új készült az alapértékekkel.");
// "The settings file (%1) holds only %2 lines and cannot be kept (%3). The program runs on the defaults."
inline const QString kSettingsTooShortNotKept = QStringLiteral(
    "A beállítás fájl (%1) csak %2 sort tartalmaz, és nem őrizhető meg (%3). A program az alapértékekkel fut.");
// "In line 2 of the settings file (%1) the short name ("%2") is longer than 8
// characters or holds one a file name may not."
inline const QString kShortNameUnusable = QStringLiteral(
    "A beállítás fájl (%1) 2. sorában a rövid név (\"%2\") hosszabb 8 karakternél, vagy fájlnévben "
    "nem használható karaktert tartalmaz.");
// "The settings are not saved: line %1 ("%2") holds a letter the settings
// file's code page (Windows-1250) cannot hold."
inline const QString kSettingOutsideCodePage = QStringLiteral(
    "A beállítások nincsenek mentve: a beállítás fájl %1. sorába szánt érték (\"%2\") olyan betűt tartalmaz, amelyet a fájl "
    "kódlapja (Windows-1250) nem tud tárolni.");
// "Line %2 of the settings file (%1) holds a control character: "%3"."
inline const QString kSettingsControlCharacter =
    QStringLiteral("A beállítás fájl (%1) %2. sora vezérlő karaktert tartalmaz: \"%3\".");
// "In line 2 of the settings file (%1) the short name ("%2") would name the
// settings file itself as the last-state file."
inline const QString kShortNameIsSettingsFile = QStringLiteral(
    "A beállítás fájl (%1) 2. sorában a rövid név (\"%2\") magát a beállítás fájlt "
    "nevezné meg utolsó állapot fájlként.");
// "Saving the settings failed: %1 (%2)"
inline const QString kSettingsNotSaved = QStringLiteral("A beállítások mentése nem sikerült: %1 (%2)");

// ---- start-up (core/station) --------------------------------------------------
// "The media folder cannot be made: %1 (%2)"
inline const QString kMediaFolderNotMade = QStringLiteral("A média mappa nem hozható létre: %1 (%2)");
inline const QString kMissingFiles = QStringLiteral("Hiányzó fájl(ok):");              // "Missing file(s):" + the paths
// "Reading the last state: " + file
inline const QString kReadingLastState = QStringLiteral("Utolsó állapot beolvasása: ");

// ---- the sound's own faults (core/sound_faults) ----------------------------------
// "The broadcast is too quiet: short-term loudness %1 LUFS, below the limit (%3 LUFS) for %2 seconds!"
inline const QString kLoudnessLow =
    QStringLiteral("Túl halk az adás: a rövid idejű hangosság %1 LUFS, %2 másodperce a határ (%3 LUFS) alatt!");
// "The broadcast is too loud: short-term loudness %1 LUFS, above the limit (%3 LUFS) for %2 seconds!"
inline const QString kLoudnessHigh =
    QStringLiteral("Túl hangos az adás: a rövid idejű hangosság %1 LUFS, %2 másodperce a határ (%3 LUFS) fölött!");
// "The loudness of the broadcast is within its limits again (%1 LUFS)."
inline const QString kLoudnessBack = QStringLiteral("Az adás hangossága újra a határon belül van (%1 LUFS).");
// "True peak %1 dBTP, above the limit (%2 dBTP)!"
inline const QString kTruePeakOver = QStringLiteral("A valódi csúcsszint %1 dBTP, a határ (%2 dBTP) fölött!");
// "The true peak has stayed below the limit for %1 seconds."
inline const QString kTruePeakBack = QStringLiteral("A valódi csúcsszint %1 másodperce a határ alatt van.");
// "The %1 channel has been silent for %2 seconds while the other sounds!" (bal/jobb: left/right)
inline const QString kChannelDead = QStringLiteral("A %1 csatorna %2 másodperce néma, a másik szól!");
// "The %1 channel sounds again."
inline const QString kChannelBack = QStringLiteral("Újra szól a %1 csatorna.");
inline const QString kLeftChannel = QStringLiteral("bal");
inline const QString kRightChannel = QStringLiteral("jobb");
// "The two channels have been in opposite phase for %1 seconds (correlation %2)!"
inline const QString kPhaseOpposite =
    QStringLiteral("A két csatorna %1 másodperce ellentétes fázisban van (korreláció: %2)!");
// "The two channels are in phase again."
inline const QString kPhaseBack = QStringLiteral("A két csatorna fázisa újra rendben van.");

// Why olvo.ini is not read again while the station runs.
inline const QString kFewerThanSixLines = QStringLiteral("hat sornál kevesebb");              // "fewer than six lines"
inline const QString kControlCharacter = QStringLiteral("vezérlőkarakter a fájlban");        // "a control character in the file"
inline const QString kNamesFixedWhileArmed =
    QStringLiteral("a rövid név és a felvételek mappája felvétel közben nem változhat");  // "the short name and the recordings' folder cannot change while recording"

}  // namespace olvo::recorder::texts
