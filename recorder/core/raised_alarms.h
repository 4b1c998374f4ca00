#pragma once
// The station's alarms that are up: each raised once and cleared once, said
// on the log and sent by the alarm command and the webhook; kept in
// olvo-alarms-up.txt in the station folder, so that the ones up when the
// station last ran are up again after a restart ("carried") until their
// cause is seen again, and the command and webhook always get the "cleared"
// of what they were told.
//
// Owned by the station; lives on its thread.

#include "recorder/core/alarms.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace olvo::recorder {

class RaisedAlarms {
public:
    struct Hooks {
        std::function<void(const QString& line)> log;
        // An alarm's text raised: the line that says why the station is in trouble.
        std::function<void(const QString& text)> said;
        std::function<void(AlarmKind kind, bool raised, const QString& text)> changed;
        // Sent: the day's record of alarms keeps it.
        std::function<void(AlarmKind kind, bool raised, const QString& text)> kept;
        // Where the alarms are sent, and the station they speak for.
        std::function<const AlarmSettings&()> settings;
        std::function<QString()> station;
    };
    RaisedAlarms(std::filesystem::path file, Hooks hooks, QObject* owner);

    // A carried alarm is raised again when its cause is seen again, with the
    // text of now; one that is up is said once. `logged`: the line is on the
    // log already (a failure's own line).
    void raise(AlarmKind kind, const QString& text, bool logged);
    void clear(AlarmKind kind, const QString& text);
    // Raised, or, while up, its text brought up to date without sending it again.
    void say(AlarmKind kind, const QString& text);
    // At start-up: the alarms up when the station last ran, up again.
    void readCarried();

    bool up(AlarmKind kind) const { return up_.count(kind) > 0; }
    bool carried(AlarmKind kind) const { return carried_.count(kind) > 0; }
    bool any() const { return !up_.empty(); }
    const std::map<AlarmKind, QString>& all() const { return up_; }

private:
    void save();
    void send(AlarmKind kind, bool raised, const QString& text);

    std::filesystem::path file_;
    Hooks hooks_;
    QObject* owner_;
    std::map<AlarmKind, QString> up_;
    std::set<AlarmKind> carried_;
    AlarmActions* actions_ = nullptr;
};

}  // namespace olvo::recorder
