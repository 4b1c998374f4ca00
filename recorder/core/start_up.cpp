// The start-up of a station: the encoder check, the settings, the required
// files, the media folder, the day's log, and the last state.

#include "recorder/core/station.h"

#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <filesystem>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

QString Station::missingfile() const {
    QString result;
    for (const QString& path : {settings_.encVideo, settings_.fileMPlayer}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path.toStdString(), ec)) result += QStringLiteral("\r\n") + path;
    }
    return result;
}

void Station::createMediaFolder() {
    std::error_code ec;
    const std::filesystem::path media = settings_.mediaDir.toStdString();
    if (std::filesystem::is_directory(media, ec)) return;
    std::filesystem::create_directory(media, ec);
    if (ec) pendingProblems_ << texts::kMediaFolderNotMade.arg(settings_.mediaDir, QString::fromLocal8Bit(ec.message()));
}

bool Station::startUp() {
    // Touching the encoder checks that it is installed; without it the program cannot record.
    try {
        touchEncoder();
    } catch (const olvo::encoder::EncoderError&) {
        reportEncoderMissing();
        return false;
    }
    iniFile_ = QStringLiteral("olvo.ini");
    encoderError_ = false;

    readSettings();
    readExtraSettings();
    const QString missing = missingfile();
    if (!missing.isEmpty())
        showMessage(texts::kMissingFiles + QChar('\r') + missing, olvo::platform::MessageIcon::None);

    createMediaFolder();
    setCaption(settings_.channelName);
    emit settingsApplied();
    dateStamp_ = dateText().remove(QChar('.'));
    openLog();

    stateFileName_ = lastStatePathOfShortName();
    std::error_code ec;
    if (!std::filesystem::exists(stateFileName_.toStdString(), ec)) saveLastState();

    log_.writeStartHeader();
    logEvent(texts::kReadingLastState + settings_.channelShortName + QStringLiteral(".ini"));
    logPendingProblems();
    restoreLastState();
    readCarriedAlarms();
    openSealer();
    runRetention();
    return true;
}

}  // namespace olvo::recorder
