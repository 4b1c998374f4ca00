// The watching and keeping settings of olvo-extra.ini: read at start-up, and
// shown and changed in the settings dialog. Each key has one rule, used for
// both; a value that cannot be used is said, and the value in use stays.

#include "recorder/core/station.h"

#include "recorder/core/sound_faults.h"
#include "recorder/core/texts.h"

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

// The values a key changes, worked on as a copy until all of them are usable.
struct Watching {
    AlarmSettings alarms;
    RetentionRules retention;
};

struct ExtraKey {
    const QString& key;
    QString ExtraChoices::*field;
    const QString& rule;  // what the operator is told about a wrong value
    // Takes the text into `into`; false (and the part that is wrong) when it cannot.
    bool (*take)(const QString& text, Watching& into, QString& wrong);
    // The value in use, as the log says it when a wrong one is refused.
    QString (*inUse)(const Watching& from);
};

QString holdText(const std::vector<HoldRange>& holds) {
    QStringList parts;
    for (const HoldRange& hold : holds) {
        const QString first = hold.first.toString(Qt::ISODate);
        parts << (hold.first == hold.last ? first : first + QStringLiteral("..") + hold.last.toString(Qt::ISODate));
    }
    return parts.join(QStringLiteral(", "));
}

QString previousValue(const Watching&) { return texts::kPreviousValue; }

// An empty field stands for the default.
const ExtraKey kWatchingKeys[] = {
    {kSilenceThresholdKey, &ExtraChoices::silenceThresholdDb, texts::kRuleSilenceThreshold,
     [](const QString& text, Watching& into, QString&) {
         const auto db = text.trimmed().isEmpty() ? std::optional<double>(AlarmSettings{}.silenceThresholdDb)
                                                  : parseSilenceThreshold(text);
         if (db) into.alarms.silenceThresholdDb = *db;
         return db.has_value();
     },
     [](const Watching& from) { return QString::number(from.alarms.silenceThresholdDb); }},
    {kSilenceSecondsKey, &ExtraChoices::silenceSeconds, texts::kRuleSilenceSeconds,
     [](const QString& text, Watching& into, QString&) {
         const auto seconds = text.trimmed().isEmpty() ? std::optional<int>(AlarmSettings{}.silenceSeconds)
                                                       : parseSilenceSeconds(text);
         if (seconds) into.alarms.silenceSeconds = *seconds;
         return seconds.has_value();
     },
     [](const Watching& from) { return QString::number(from.alarms.silenceSeconds); }},
    {kAlarmCommandKey, &ExtraChoices::alarmCommand, texts::kRuleAlarmCommand,
     [](const QString& text, Watching& into, QString&) {
         into.alarms.command = text.trimmed();
         return true;
     },
     previousValue},
    {kAlarmWebhookKey, &ExtraChoices::alarmWebhook, texts::kRuleWebhook,
     [](const QString& text, Watching& into, QString&) {
         if (text.trimmed().isEmpty()) {
             into.alarms.webhook = QUrl();
             return true;
         }
         const auto url = parseWebhook(text);
         if (url) into.alarms.webhook = *url;
         return url.has_value();
     },
     previousValue},
    {kRetentionDaysKey, &ExtraChoices::retentionDays, texts::kRuleRetentionDays,
     [](const QString& text, Watching& into, QString&) {
         bool number = text.trimmed().isEmpty();
         const int days = number ? 0 : text.trimmed().toInt(&number);
         if (number && days >= 0) into.retention.days = days;
         return number && days >= 0;
     },
     [](const Watching& from) { return QString::number(from.retention.days); }},
    {kLegalHoldKey, &ExtraChoices::legalHold, texts::kRuleLegalHold,
     [](const QString& text, Watching& into, QString& wrong) {
         if (text.trimmed().isEmpty()) {
             into.retention.holds.clear();
             return true;
         }
         const auto holds = parseLegalHold(text, wrong);
         if (holds) into.retention.holds = *holds;
         return holds.has_value();
     },
     previousValue},
    {kDiskFloorKey, &ExtraChoices::diskFloor, texts::kRuleDiskFloor,
     [](const QString& text, Watching& into, QString&) {
         const auto floor = text.trimmed().isEmpty() ? std::optional<DiskFloor>(kDefaultDiskFloor) : parseDiskFloor(text);
         if (floor) into.retention.floor = *floor;
         return floor.has_value();
     },
     previousValue},
};

}  // namespace

// A key that is not (or no longer) there stands for its default; a value
// that cannot be used leaves the one in use.
void Station::readWatchingSettings() {
    Watching watching{alarms_, retention_};
    for (const ExtraKey& entry : kWatchingKeys) {
        const QString text = extra_.value(entry.key).value_or(QString());
        QString wrong = text;
        if (!entry.take(text, watching, wrong))
            pendingProblems_ << texts::kExtraSettingUnusable.arg(entry.key, wrong, entry.inUse(watching));
    }
    // Set by hand only (the dialog leaves it as it is).
    const QString action = extra_.value(kDiskFloorActionKey).value_or(QString());
    if (const auto taken = parseFloorAction(action))
        watching.retention.floorAction = *taken;
    else
        pendingProblems_ << texts::kExtraSettingUnusable.arg(kDiskFloorActionKey, action,
                                                             floorActionText(watching.retention.floorAction));
    // Set by hand only, like the floor's action.
    readSoundFaultSettings(extra_, watching.alarms.sound, pendingProblems_);
    alarms_ = watching.alarms;
    retention_ = watching.retention;
}

ExtraChoices Station::extraChoices() const {
    ExtraChoices choices;
    choices.continuous = continuous_;
    choices.continuousPeriod = continuousPeriod_;
    choices.silenceThresholdDb = QString::number(alarms_.silenceThresholdDb);
    choices.silenceSeconds = QString::number(alarms_.silenceSeconds);
    choices.alarmCommand = alarms_.command;
    choices.alarmWebhook = alarms_.webhook.toString();
    choices.retentionDays = QString::number(retention_.days);
    choices.legalHold = holdText(retention_.holds);
    // The floor as written (empty for the default), when it is the one in use.
    const auto written = extra_.value(kDiskFloorKey);
    choices.diskFloor = written && parseDiskFloor(*written) ? written->trimmed() : QString();
    return choices;
}

std::optional<UnusableSetting> Station::checkExtraChoices(const ExtraChoices& choices) const {
    Watching watching{alarms_, retention_};
    for (const ExtraKey& entry : kWatchingKeys) {
        QString wrong = choices.*entry.field;
        if (!entry.take(choices.*entry.field, watching, wrong))
            return UnusableSetting{entry.key, wrong, entry.rule, entry.inUse(Watching{alarms_, retention_})};
    }
    return std::nullopt;
}

void Station::logUnusableSetting(const UnusableSetting& unusable) {
    logEvent(texts::kExtraSettingUnusable.arg(unusable.key, unusable.value, unusable.inUse));
}

QString Station::saveExtraChoices(const ExtraChoices& choices) {
    if (const auto unusable = checkExtraChoices(choices)) {
        logUnusableSetting(*unusable);
        return texts::kExtraSettingUnusable.arg(unusable->key, unusable->value, unusable->inUse);
    }
    const ExtraChoices shown = extraChoices();
    ExtraSettings changed = extra_;
    changed.set(kContinuousKey, choices.continuous ? QStringLiteral("on") : QStringLiteral("off"));
    changed.set(kContinuousPeriodKey, QString::number(choices.continuousPeriod));
    // Only what the operator changed is written: a key set by hand in another
    // form than the dialog shows stays as it was.
    Watching watching{alarms_, retention_};
    bool keepingChanged = false;
    for (const ExtraKey& entry : kWatchingKeys) {
        const QString& text = choices.*entry.field;
        if (text.trimmed() == (shown.*entry.field).trimmed()) continue;
        keepingChanged |= &entry.key == &kRetentionDaysKey || &entry.key == &kLegalHoldKey || &entry.key == &kDiskFloorKey;
        changed.set(entry.key, text.trimmed());
        QString wrong;
        entry.take(text, watching, wrong);
    }
    if (QString failure = writeExtraSettings(changed); !failure.isEmpty()) return failure;
    continuous_ = choices.continuous;
    continuousPeriod_ = choices.continuousPeriod;
    alarms_ = watching.alarms;
    retention_ = watching.retention;
    logEvent(texts::kSavingSettings + kExtraSettingsFile);
    if (isRecording()) watchQuietOf(*encoder_);
    // What is kept changed: looked at now, not in an hour.
    if (keepingChanged) runRetention();
    return {};
}

QString Station::saveExtraSettings(bool continuousOn, int period) {
    ExtraChoices choices = extraChoices();
    choices.continuous = continuousOn;
    choices.continuousPeriod = period;
    return saveExtraChoices(choices);
}

}  // namespace olvo::recorder
