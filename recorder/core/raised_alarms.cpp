/*
 * Holds the alarms that are up and announces each change in a fixed order: the file first, then
 * the log, the command and webhook, and the remaining hooks. At start-up readCarried fills the
 * same map from the file and marks those kinds as carried. The mark goes when raise or say meets
 * the kind again, or when clear drops the alarm.
 */
#include "recorder/core/raised_alarms.h"

#include "recorder/core/texts.h"

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

RaisedAlarms::RaisedAlarms(std::filesystem::path file, Hooks hooks, QObject* owner)
    : file_(std::move(file)), hooks_(std::move(hooks)), owner_(owner) {}

void RaisedAlarms::send(AlarmKind kind, bool raised, const QString& text) {
    if (!actions_) actions_ = new AlarmActions(hooks_.log, owner_);
    actions_->send(hooks_.settings(), hooks_.station(), kind, raised, text);
    if (hooks_.kept) hooks_.kept(kind, raised, text);
}

void RaisedAlarms::raise(AlarmKind kind, const QString& text, bool logged) {
    // An alarm that is up and not carried stops here. For a carried one erase returns 1, so it is
    // sent once more, and the next raise finds no mark.
    if (up(kind) && carried_.erase(kind) == 0) return;
    up_[kind] = text;
    save();
    if (!logged) hooks_.log(text);
    send(kind, true, text);
    hooks_.said(text.trimmed());
    hooks_.changed(kind, true, text);
}

void RaisedAlarms::clear(AlarmKind kind, const QString& text) {
    if (up_.erase(kind) == 0) return;
    carried_.erase(kind);
    save();
    hooks_.log(text);
    send(kind, false, text);
    hooks_.changed(kind, false, text);
}

void RaisedAlarms::say(AlarmKind kind, const QString& text) {
    if (!up(kind) || carried(kind)) {
        raise(kind, text, false);
        return;
    }
    // Only the text in memory changes; the file gets it with the next save.
    up_[kind] = text;
}

void RaisedAlarms::save() {
    if (const std::error_code failure = saveAlarmsUp(file_, up_))
        hooks_.log(texts::kAlarmsNotSaved.arg(QString::fromStdString(file_.string()),
                                              QString::fromLocal8Bit(failure.message())));
}

void RaisedAlarms::readCarried() {
    for (const auto& [kind, text] : readAlarmsUp(file_)) {
        up_[kind] = text;
        carried_.insert(kind);
        hooks_.log(texts::kAlarmCarriedOver.arg(alarmName(kind), text));
    }
}

}  // namespace olvo::recorder
