#pragma once
// What Stampwell does with the texts of its fields: reading a recording's file
// name, tidying a typed time or date, and the names shown to the user.

#include <QDate>
#include <QString>
#include <optional>

namespace olvo::stampwell {

// "HH:MM:SS", the text of an empty or reset time field.
inline const QString kZeroTime = QStringLiteral("00:00:00");

// The four fields as a recording's name gives them.
struct RecordingFields {
    QString channel;  // station's short name
    QString start;    // "HH:MM:SS"
    QString length;   // "HH:MM:SS"
    QString date;     // "yyyy-mm-dd"
};

// Fields from a recording named the recorder's way
// (short name-yyyymmdd-hhmmss-hhmmss-...wmv). Nothing when the whole path holds
// three hyphens or fewer, or when the name itself holds none (then the hyphens
// are all in folder names and the name gives no fields).
std::optional<RecordingFields> fieldsFromRecordingPath(const QString& path);

// A text of digits placed right-aligned into digit groups, zero-filled on the
// left and joined by `separator`; digits beyond the groups widen the first one.
// {2,2,2} ':' turns "930" into "00:09:30", {4,2,2} '-' turns "20060214" into
// "2006-02-14". Any other text comes back unchanged.
QString applyDigitPattern(const QString& text, std::initializer_list<int> groups, QChar separator);

// The check of a time field when the user leaves it.
struct TimeFieldCheck {
    QString text;          // the tidied text
    bool reselect = false;  // the text was out of range: put the user back into the field
};
// "8:5" gives "08:05:00", "930" gives "00:09:30"; text that is no time at all
// becomes "00:00:00"; a time out of range ("25:00:00") becomes "00:00:00" and
// asks for the field to be selected again.
TimeFieldCheck checkTimeField(const QString& text);

// A date typed as yyyy-mm-dd, yyyy.mm.dd, yyyy.mm.dd. or yyyy/mm/dd (month and
// day may have one digit); nothing when the text is no such date.
std::optional<QDate> readDateField(const QString& text);

// "yyyy-mm-dd"
QString dateFieldText(const QDate& date);

// The characters after the last "/" of a path; nothing when there is no "/".
std::optional<QString> fileNameOfPath(const QString& path);

// The subtitle file's name shown when it is done: the recording's name less
// its last four characters (".wmv") plus ".sub".
QString subtitleNameFor(const QString& mediaFileName);

}  // namespace olvo::stampwell
