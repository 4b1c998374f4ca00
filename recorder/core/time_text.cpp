/*
 * Converts between typed time text, seconds of the day and moments on the real time line. Text
 * with a colon is parsed to seconds and, if valid, written out again from them; bare digits are
 * only laid out by place, never turned into a number. Text that fits neither form comes back as
 * typed. The functions on moments calculate in milliseconds since the epoch, since clock text is
 * ambiguous when an hour repeats.
 */
#include "recorder/core/time_text.h"

#include "platform/services/clock.h"

#include <QRegularExpression>

namespace olvo::recorder {
namespace {

// The pattern "0#:0#:0#" applied to a number: its digits fill the six places
// from the right (more digits go into the first place); a "0" place without a
// digit shows 0, a "#" place shows nothing.
QString formatDigits(const QString& digits) {
    QString number = digits;
    while (number.startsWith(QChar('0'))) number.remove(0, 1);
    // Padding with spaces, not zeros, lets place() tell an empty place from a typed digit: "0130"
    // becomes "130" and then "0:01:30", while "0" strips to nothing and gives "0:0:0".
    const QString p = number.rightJustified(6, QChar(' '));
    const qsizetype n = p.size();
    const auto place = [](const QString& digit, bool zeroPlace) {
        const QString d = digit.trimmed();
        return d.isEmpty() && zeroPlace ? QStringLiteral("0") : d;
    };
    return place(p.left(n - 5), true) + place(p.mid(n - 5, 1), false) + QChar(':') +
           place(p.mid(n - 4, 1), true) + place(p.mid(n - 3, 1), false) + QChar(':') +
           place(p.mid(n - 2, 1), true) + place(p.mid(n - 1, 1), false);
}

}  // namespace

std::optional<int> timeOfDaySeconds(const QString& text) {
    static const QRegularExpression time(QStringLiteral(R"(^\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*$)"));
    const auto match = time.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    const int seconds = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    // The pattern limits only the digit count, so ranges are checked here: "8:5" gives 29100,
    // "24:00" gives nothing.
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    return hours * 3600 + minutes * 60 + seconds;
}

int secondsOfDayNow() { return olvo::platform::clock().time().msecsSinceStartOfDay() / 1000; }

QString timeTextOfSeconds(int seconds) {
    // The remainder of a negative number is negative in C++, hence the added day: -1 becomes
    // 86399, shown as 23:59:59.
    seconds = ((seconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

QString normalizeTimeText(const QString& text) {
    if (text.contains(QChar(':'))) {
        const auto seconds = timeOfDaySeconds(text);
        return seconds ? timeTextOfSeconds(*seconds) : text;
    }
    static const QRegularExpression number(QStringLiteral(R"(^\s*(\d+)\s*$)"));
    const auto match = number.match(text);
    if (!match.hasMatch()) return text;
    // Filled from the seconds upwards: at least six digits, colons before the
    // last four and the last two.
    QString digits = match.captured(1);
    while (digits.size() > 1 && digits.front() == QChar('0')) digits.remove(0, 1);
    // Leading zeros went first so that they cannot widen the hours: "00000930" gives "00:09:30",
    // not "0000:09:30".
    digits = digits.rightJustified(6, QChar('0'));
    const qsizetype n = digits.size();
    return digits.left(n - 4) + QChar(':') + digits.mid(n - 4, 2) + QChar(':') + digits.right(2);
}

QString formatDurationText(const QString& text) {
    static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
    if (text.contains(QChar(':'))) {
        const std::optional<int> seconds = timeOfDaySeconds(text);
        return seconds ? timeTextOfSeconds(*seconds) : text;
    }
    if (digitsOnly.match(text).hasMatch()) return formatDigits(text);
    return text;
}

QString timeText() { return olvo::platform::clock().now().time().toString(QStringLiteral("HH:mm:ss")); }
QString dateText() { return olvo::platform::clock().now().date().toString(QStringLiteral("yyyy.MM.dd.")); }

QString lengthTextOfSeconds(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

QDateTime wholeSecondOf(const QDateTime& moment) {
    // Not rebuilt from its date and time: that text is read in the second pass
    // of the repeated hour.
    const qint64 ms = moment.toMSecsSinceEpoch();
    // The double remainder rounds down before the epoch too: -1 ms goes to -1000, not to 0.
    return QDateTime::fromMSecsSinceEpoch(ms - (ms % 1000 + 1000) % 1000);
}

QDateTime passOfClock(const QDate& date, int secondsOfDay, const QDateTime& now) {
    const QTime time = QTime(0, 0).addSecs(secondsOfDay);
    const QDateTime named(date, time);
    if (!named.isValid()) return named;
    // Each pass lies one offset change away from another.
    const qint64 change = qAbs(qint64(named.addDays(1).offsetFromUtc()) - named.addDays(-1).offsetFromUtc());
    // With now at 02:10 in the second pass, 02:30 resolves to the first pass, the latest one
    // already reached.
    std::optional<QDateTime> latest, earliest;
    // Both directions are tried because named may be either pass; on a day without an offset
    // change all three candidates coincide.
    for (const qint64 shift : {-change, qint64(0), change}) {
        const QDateTime pass = QDateTime::fromMSecsSinceEpoch(named.toMSecsSinceEpoch() + shift * 1000);
        // A shift that lands on another clock reading is not a pass of this time.
        if (pass.date() != date || pass.time() != time) continue;
        if (pass <= now && (!latest || pass > *latest)) latest = pass;
        if (!earliest || pass < *earliest) earliest = pass;
    }
    return latest ? *latest : earliest.value_or(named);
}

}  // namespace olvo::recorder
