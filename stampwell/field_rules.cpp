/*
 * Reads and tidies the texts of a form's fields; no function depends on an earlier call.
 * applyDigitPattern does the shared work: it gives fieldsFromRecordingPath its times and date, and
 * lets checkTimeField accept a time typed without colons. It only arranges digits and judges no
 * range, which is left to checkTimeField and readDateField.
 */
#include "stampwell/field_rules.h"

#include <QRegularExpression>
#include <QStringList>
#include <numeric>

namespace olvo::stampwell {
namespace {

bool isAllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Positions in a recording's name, counted from the end of the short name.
constexpr int kDateOffset = 1, kDateLength = 8;
// In "abc-20060214-093000-003000-x.wmv" the short name is 3 long, so the date begins at 3 + 1, the
// start time at 3 + 10 and the length at 3 + 17.
constexpr int kStartOffset = 10, kLengthOffset = 17, kTimeLength = 6;

}  // namespace

QString applyDigitPattern(const QString& text, std::initializer_list<int> groups, QChar separator) {
    const QString trimmed = text.trimmed();
    if (!isAllDigits(trimmed)) return text;
    // Leading zeros go first, so that surplus ones do not widen the first group: "0000930" becomes
    // "930", then "000930".
    QString digits = trimmed;
    while (digits.size() > 1 && digits.front() == u'0') digits.remove(0, 1);
    const int places = std::accumulate(groups.begin(), groups.end(), 0);
    if (digits.size() < places) digits.prepend(QString(places - digits.size(), u'0'));

    // Fill the groups from the right; whatever is left over belongs to the first.
    QStringList parts;
    int end = digits.size();
    // "1234567" in {2,2,2} gives "67", "45" and then "123", as the first group takes everything
    // down to position 0.
    for (auto it = std::rbegin(groups); it != std::rend(groups); ++it) {
        const bool first = std::next(it) == std::rend(groups);
        const int begin = first ? 0 : end - *it;
        parts.prepend(digits.mid(begin, end - begin));
        end = begin;
    }
    return parts.join(separator);
}

std::optional<RecordingFields> fieldsFromRecordingPath(const QString& path) {
    if (path.count(u'-') <= 3) return std::nullopt;
    const QString name = fileNameOfPath(path).value_or(path);
    const int shortNameLength = name.indexOf(u'-');
    if (shortNameLength < 0) return std::nullopt;
    const auto timeAt = [&](int offset) {
        return applyDigitPattern(name.mid(shortNameLength + offset, kTimeLength), {2, 2, 2}, u':');
    };
    // A name cut short gives partial or empty pieces here, as mid() past the end is no error.
    return RecordingFields{
        name.left(shortNameLength),
        timeAt(kStartOffset),
        timeAt(kLengthOffset),
        applyDigitPattern(name.mid(shortNameLength + kDateOffset, kDateLength), {4, 2, 2}, u'-'),
    };
}

TimeFieldCheck checkTimeField(const QString& text) {
    QString result = text;
    if (text.contains(u':')) {
        // Read as a time of day: hours and minutes, seconds optional.
        const QStringList parts = text.trimmed().split(u':');
        bool numbers = parts.size() <= 3;
        for (const QString& part : parts) numbers = numbers && isAllDigits(part);
        if (numbers) {
            const int h = parts[0].toInt(), m = parts[1].toInt(), s = parts.size() > 2 ? parts[2].toInt() : 0;
            // A value out of range leaves the text as typed, for the checks below to catch.
            if (h <= 23 && m <= 59 && s <= 59) result = QTime(h, m, s).toString(QStringLiteral("HH:mm:ss"));
        }
    } else {
        // Digits alone may still give no time of day: "7500" becomes "00:75:00" and fails the last
        // check.
        result = applyDigitPattern(text, {2, 2, 2}, u':');
    }

    // Letters, or nothing at all: no time was meant, so quietly start again from zero.
    static const QRegularExpression timeLike(QStringLiteral("^[0-9:]+$"));
    if (!timeLike.match(result).hasMatch()) return {kZeroTime, false};

    // Time-like but not a time of day (25:00:00, 00:75:00): the user has to look again.
    static const QRegularExpression exact(QStringLiteral("^([0-9]{2}):([0-9]{2}):([0-9]{2})$"));
    const auto match = exact.match(result);
    if (!match.hasMatch() || match.captured(1).toInt() > 23 || match.captured(2).toInt() > 59 ||
        match.captured(3).toInt() > 59)
        return {kZeroTime, true};
    return {result, false};
}

std::optional<QDate> readDateField(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4})([-./])([0-9]{1,2})\\2([0-9]{1,2})(\\.?)$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    // A closing dot goes with dots only: "2006.2.14." passes, "2006-2-14." does not.
    if (!match.captured(5).isEmpty() && match.captured(2) != QStringLiteral(".")) return std::nullopt;
    // QDate judges the calendar, so 2006-02-30 comes out invalid.
    const QDate date(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    if (!date.isValid() || date.year() < 1) return std::nullopt;
    return date;
}

QString dateFieldText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// A path ending in "/" gives an empty name, not nothing.
std::optional<QString> fileNameOfPath(const QString& path) {
    const int slash = path.lastIndexOf(u'/');
    if (slash < 0) return std::nullopt;
    return path.mid(slash + 1);
}

// A name of four characters or fewer gives just ".sub".
QString subtitleNameFor(const QString& mediaFileName) {
    return mediaFileName.left(std::max<qsizetype>(0, mediaFileName.size() - 4)) + QStringLiteral(".sub");
}

}  // namespace olvo::stampwell
