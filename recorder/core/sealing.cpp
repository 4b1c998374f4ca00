// The station's sealer: opened at start-up with the station's signing key
// (made on the first start), and again when the media folder or the short
// name changed, so every file the station finishes is sealed where it lies.

#include "recorder/core/sealing.h"

#include "platform/evidence/sealer.h"
#include "recorder/core/station.h"
#include "recorder/core/texts.h"

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

olvo::encoder::FileFinishedHook sealingHook(std::shared_ptr<olvo::evidence::Sealer> sealer) {
    if (!sealer) return {};
    return [sealer](const olvo::encoder::FinishedFile& file) {
        olvo::evidence::FinishedRecording recording;
        recording.file = file.path;
        recording.firstSound = file.firstSoundMicros;
        recording.frames = file.frames;
        for (const auto& stretch : file.filled) recording.filled.push_back({stretch.cause, stretch.firstFrame, stretch.frames});
        recording.ending = file.ending;
        recording.follows = file.follows;
        sealer->sealFinished(std::move(recording));
    };
}

void Station::openSealer() {
    const std::filesystem::path media = std::filesystem::path(settings_.mediaDir.toStdString()).lexically_normal();
    const std::string shortName = settings_.channelShortName.toStdString();
    if (sealer_ && sealer_->media() == media && sealer_->shortName() == shortName) return;
    sealer_.reset();  // what the last one holds is sealed first
    const std::filesystem::path keyFile = olvo::evidence::signingKeyFileFor(folder_);
    const QString keyText = QString::fromStdString(keyFile.string());
    bool made = false, loosened = false;
    std::string error;
    const std::optional<olvo::evidence::SigningKey> key = olvo::evidence::loadOrMakeSigningKey(keyFile, made, loosened, error);
    if (!key) {
        logEvent(texts::kSigningKeyUnusable.arg(keyText, QString::fromStdString(error)));
        return;
    }
    // A new key is routine on a first start: the journal says it, the
    // station's log keeps to its own lines.
    if (made) qCInfo(olvo::evidence::lcEvidence).noquote() << "Signing key made:" << keyText;
    if (loosened) logEvent(texts::kSigningKeyLoosened + keyText);
    sealer_ = std::make_shared<olvo::evidence::Sealer>(media, shortName, *key);
}

}  // namespace olvo::recorder
