// GET /loudness (a station's day minute by minute: loudness, true peak,
// clipped samples, the channels' correlation and levels, from the
// `.loudness` beside each recording), GET /alarms (the day's alarms, each
// from its raising to its clearing) and GET /search (the moments over a
// range of days where something was amiss: gaps, alarms, loudness out of a
// range), for the pages and for scripts.

#include "service/archive_routes.h"
#include "service/json_answers.h"

#include "platform/encoder/output_format.h"
#include "recorder/core/recording_name.h"
#include "service/access_log.h"

#include "platform/loudness/loudness_file.h"
#include "recorder/core/alarm_history.h"
#include "service/clip_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <map>

namespace olvo::service {

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

// Days a search may span, and the moments it lists at most.
constexpr qint64 kLongestSearchDays = 366;
// The hit after the thousandth is the one that marks the answer as not complete: a search that
// finds exactly 1000 still says complete.
constexpr qsizetype kMostHits = 1000;

// Fixed width with the largest unit first, because answerSearch orders its hits by comparing these
// texts. The text carries no offset from UTC.
QString timeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

// A missing value becomes JSON null, so the key stays in the answer. With two decimals -23.456 is
// scaled to -2345.6, rounded to -2346 and leaves as -23.46.
QJsonValue numberOrNull(const std::optional<double>& value, int decimals = 2) {
    if (!value) return QJsonValue();
    const double scale = std::pow(10.0, decimals);
    return std::round(*value * scale) / scale;
}

// The pattern fixes the width of each part, the parse then asks the calendar. 2023-02-30 has the
// right form but parses to an invalid QDate, so what withinArchiveYears says of an invalid date
// decides the result.
std::optional<QDate> parseDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!withinArchiveYears(date)) return std::nullopt;
    return date;
}

// The four texts go in through one call of arg, which replaces the markers in a single pass: a
// "%1" inside the caller's own text is shown as it came.
QString dateRule(const QString& key, const QString& text) {
    return QStringLiteral("%1 is not a date YYYY-MM-DD in the years %2 to %3: \"%4\"")
        .arg(key, QString::number(kFirstYear), QString::number(kLastYear), text);
}

// The day's minutes, each put together from the parts its recordings hold.
std::vector<loudness::MinuteRecord> minutesOf(const ArchiveDay& day, const QDate& date) {
    // Keyed by the minute's start in seconds since the epoch, so the parts of one minute meet
    // under one key and the walk below comes out in order of time.
    std::map<std::int64_t, loudness::MinuteRecord> minutes;
    for (const ArchivedRecording& recording : day.recordings)
        for (const loudness::MinuteRecord& record : loudness::readLoudness(recording.file)) {
            // A recording that runs over midnight holds minutes of two days. The local date of the
            // minute's start decides: from a file of 23:30 to 00:30, 23:59 counts for the first
            // day and 00:00 for the second.
            if (QDateTime::fromSecsSinceEpoch(record.minute).date() != date) continue;
            const auto [at, added] = minutes.try_emplace(record.minute, record);
            // try_emplace leaves a record that is already there untouched. When one recording ends
            // at 10:15:20 and the next starts at 10:15:25, both hold a part of 10:15: the first is
            // stored, the second is combined into it.
            if (!added) at->second = loudness::combine(at->second, record);
        }
    std::vector<loudness::MinuteRecord> list;
    for (const auto& [minute, record] : minutes) list.push_back(record);
    return list;
}

// The frames are divided by 441 to get hundredths of a second, rounded, then divided by 100:
// 2646000 frames give 6000 and so 60 seconds. A minute only partly recorded shows fewer.
// Measurements the record lacks leave as null.
QJsonObject minuteJson(const loudness::MinuteRecord& r) {
    return {{QStringLiteral("minute"), timeText(QDateTime::fromSecsSinceEpoch(r.minute))},
            {QStringLiteral("seconds"), std::round(r.frames / 441.0) / 100.0},
            {QStringLiteral("integrated"), numberOrNull(r.integrated)},
            {QStringLiteral("momentary_max"), numberOrNull(r.momentaryMax)},
            {QStringLiteral("short_term_max"), numberOrNull(r.shortTermMax)},
            {QStringLiteral("short_term_min"), numberOrNull(r.shortTermMin)},
            {QStringLiteral("true_peak"), numberOrNull(r.truePeak)},
            {QStringLiteral("clipped"), double(r.clipped)},
            {QStringLiteral("correlation"), numberOrNull(r.correlation, 3)},
            {QStringLiteral("level"), QJsonArray{numberOrNull(r.level[0]), numberOrNull(r.level[1])}},
            {QStringLiteral("peak"), QJsonArray{numberOrNull(r.peak[0]), numberOrNull(r.peak[1])}}};
}

// One alarm's time up within the day asked for: from is never earlier than that day's midnight for
// an alarm carried over from the day before.
struct AlarmSpan {
    QString alarm;
    QString text;
    QDateTime from;
    QDateTime to;  // invalid: still up
};

// The spans of the day: from each raising to its clearing; one raised the
// day before and not yet cleared begins at midnight.
std::vector<AlarmSpan> alarmSpans(const std::filesystem::path& folder, const QString& shortName, const QDate& date) {
    // Holds the alarms that are up at the point the replay has reached, one span for each alarm
    // name; a span moves to the list when its clearing is read.
    std::map<QString, AlarmSpan> up;
    std::vector<AlarmSpan> spans;
    // The day before is replayed only to learn what was up at its end. An alarm raised at 22:00,
    // cleared at 23:00 and raised again at 23:50 is still in the map afterwards; without the last
    // raising it would not be.
    for (const auto& event : recorder::readAlarmHistory(folder, shortName, date.addDays(-1))) {
        if (event.raised) up[event.alarm] = {event.alarm, event.text, event.when, {}};
        else up.erase(event.alarm);
    }
    // Must come between the two replays: here the map holds only alarms carried over, and their
    // true raising lies outside the day.
    for (auto& [name, span] : up) span.from = date.startOfDay();
    for (const auto& event : recorder::readAlarmHistory(folder, shortName, date)) {
        if (event.raised) {
            // A raising of an alarm that is already up changes nothing, so the span keeps its
            // first time and text. This also keeps midnight as the start of one carried over and
            // raised again during the day.
            if (!up.count(event.alarm)) up[event.alarm] = {event.alarm, event.text, event.when, {}};
            continue;
        }
        // A clearing without an open span is passed over. One carried over from 23:50 and cleared
        // at 00:10 becomes a span from 00:00 to 00:10.
        if (const auto at = up.find(event.alarm); at != up.end()) {
            at->second.to = event.when;
            spans.push_back(at->second);
            up.erase(at);
        }
    }
    // Those left in the map had no clearing in this day's history; they keep their invalid end,
    // which alarmsJson writes as null.
    for (const auto& [name, span] : up) spans.push_back(span);
    // Needed because spans were added in the order they cleared: with A up from 10:00 to 12:00 and
    // B from 10:30 to 11:00, B was added first. Those still up came last, by name.
    std::sort(spans.begin(), spans.end(), [](const AlarmSpan& a, const AlarmSpan& b) { return a.from < b.from; });
    return spans;
}

QJsonArray alarmsJson(const std::vector<AlarmSpan>& spans) {
    QJsonArray list;
    for (const AlarmSpan& span : spans)
        list.append(QJsonObject{{QStringLiteral("alarm"), span.alarm},
                                {QStringLiteral("text"), span.text},
                                {QStringLiteral("from"), timeText(span.from)},
                                {QStringLiteral("to"), span.to.isValid() ? QJsonValue(timeText(span.to)) : QJsonValue()}});
    return list;
}

}  // namespace

// The station and the day of a request; an answer already given when they
// cannot be used.
ArchiveRoutes::Station* ArchiveRoutes::stationAndDay(const QHttpServerRequest& request, QHttpServerResponder& responder,
                                                     QDate& date) {
    // Asked before the station is looked up, so a caller without the token gets the same answer
    // for a station that exists and one that does not.
    if (!authorised_(request)) {
        answerUnauthorised(responder);
        return nullptr;
    }
    const QUrlQuery query = request.query();
    const QString name = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    const QString dateText = query.queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded);
    Station* station = stationNamed(name);
    if (!station) {
        answerError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
        return nullptr;
    }
    // No date, or an empty one, means today by the local clock; a text that is there but cannot be
    // used is refused rather than taken as today.
    const auto parsed = dateText.isEmpty() ? std::optional<QDate>(QDate::currentDate()) : parseDate(dateText);
    if (!parsed) {
        answerError(responder, dateRule(QStringLiteral("date"), dateText), StatusCode::BadRequest);
        return nullptr;
    }
    // Written only on success: when nullptr is returned the caller's date is unchanged and the
    // responder has been used.
    date = *parsed;
    return station;
}

void ArchiveRoutes::answerLoudness(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    QDate date;
    Station* station = stationAndDay(request, responder, date);
    if (!station) return;
    // Taken before the work leaves this thread. The worker gets copies of the status and the index
    // pointer and does not go back to the station.
    const StationStatus status = station->host->status();
    // Tells the index which file is still being written; the path is empty when nothing is being
    // recorded.
    const std::filesystem::path writing = status.recording ? std::filesystem::path(status.file.toStdString()) : std::filesystem::path();
    // The responder can only be moved, while the pool's and the queued call's functions may need
    // to be copied; sharing it lets both lambdas hold the same one.
    auto answer = std::make_shared<QHttpServerResponder>(std::move(responder));
    // Becomes null when the socket is deleted, which can happen while the worker is still reading
    // files.
    QPointer<QTcpSocket> socket(answer->socket());
    // Reading the .loudness of a whole day's recordings takes place on a pool thread, so the
    // thread that serves requests is not held up by it.
    QThreadPool::globalInstance()->start([this, answer, socket, index = station->index, status, date, writing] {
        const ArchiveDay day = index->day(date, QDateTime::currentDateTime(), writing);
        QJsonArray minutes;
        for (const loudness::MinuteRecord& record : minutesOf(day, date)) minutes.append(minuteJson(record));
        const QJsonObject body{{QStringLiteral("station"), status.shortName},
                               {QStringLiteral("date"), date.toString(QStringLiteral("yyyy-MM-dd"))},
                               {QStringLiteral("minutes"), minutes}};
        // The answer goes back to this object's thread, since a socket may be used only on its
        // own. The pointer is tested there and not in the worker, because only there can the
        // socket not vanish between the test and the write.
        QMetaObject::invokeMethod(this, [answer, socket, body] {
            if (socket) answerJson(*answer, body);
        }, Qt::QueuedConnection);
    });
}

// Reads the alarm history of two days on the calling thread and answers before it returns, so the
// responder need not be shared as in answerLoudness.
void ArchiveRoutes::answerAlarms(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    QDate date;
    Station* station = stationAndDay(request, responder, date);
    if (!station) return;
    const StationStatus status = station->host->status();
    answerJson(responder, {{QStringLiteral("station"), status.shortName},
                           {QStringLiteral("date"), date.toString(QStringLiteral("yyyy-MM-dd"))},
                           {QStringLiteral("alarms"), alarmsJson(alarmSpans(status.folder, status.shortName, date))}});
}

// GET /search?station=S&from=D&to=D[&what=gaps,alarms,loudness][&min=LUFS][&max=LUFS]:
// the moments, oldest first, each with its kind and what it was; loudness
// is out of range in a minute whose short-term loudness went below min or
// above max.
void ArchiveRoutes::answerSearch(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    if (!authorised_(request)) return answerUnauthorised(responder);
    const QUrlQuery query = request.query();
    const QString name = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    Station* station = stationNamed(name);
    if (!station) return answerError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
    const QString fromText = query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded);
    const QString toText = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    const auto from = parseDate(fromText);
    const auto to = parseDate(toText);
    if (!from) return answerError(responder, dateRule(QStringLiteral("from"), fromText), StatusCode::BadRequest);
    if (!to) return answerError(responder, dateRule(QStringLiteral("to"), toText), StatusCode::BadRequest);
    // The same day twice is allowed and searches that one day.
    if (*to < *from)
        return answerError(responder, QStringLiteral("to (%1) is before from (%2)").arg(toText, fromText), StatusCode::BadRequest);
    // Both ends count, so the difference must stay below the limit: 2024-01-01 to 2024-12-31
    // differs by 365 and covers 366 days, which passes; one day more is refused.
    if (from->daysTo(*to) >= kLongestSearchDays)
        return answerError(responder, QStringLiteral("a search spans %1 days at most").arg(kLongestSearchDays), StatusCode::BadRequest);
    const QString whatText = query.queryItemValue(QStringLiteral("what"), QUrl::FullyDecoded);
    // Without the parameter all three kinds are searched. Empty parts are skipped, so
    // "gaps,,alarms" names two kinds, and a lone comma names none and finds nothing.
    const QStringList what = whatText.isEmpty() ? QStringList{QStringLiteral("gaps"), QStringLiteral("alarms"), QStringLiteral("loudness")}
                                                : whatText.split(QChar(','), Qt::SkipEmptyParts);
    // The names are compared exactly, "Gaps" being refused, and before any work is started, so a
    // misspelt kind gives an error instead of an empty list.
    for (const QString& kind : what)
        if (kind != u"gaps" && kind != u"alarms" && kind != u"loudness")
            return answerError(responder, QStringLiteral("what lists gaps, alarms and loudness, not \"%1\"").arg(kind), StatusCode::BadRequest);
    std::optional<double> minLufs, maxLufs;
    // Each bound is written through its pointer. One left out stays empty and sets no limit on its
    // side.
    for (const auto& [key, into] : {std::pair{QStringLiteral("min"), &minLufs}, std::pair{QStringLiteral("max"), &maxLufs}}) {
        const QString text = query.queryItemValue(key, QUrl::FullyDecoded);
        if (text.isEmpty()) continue;
        bool number = false;
        const double value = text.toDouble(&number);
        if (!number || value < -70 || value > 0)
            return answerError(responder, QStringLiteral("%1 is not a loudness in LUFS from -70 to 0: \"%2\"").arg(key, text), StatusCode::BadRequest);
        *into = value;
    }
    const StationStatus status = station->host->status();
    const std::filesystem::path writing = status.recording ? std::filesystem::path(status.file.toStdString()) : std::filesystem::path();
    auto answer = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket(answer->socket());
    // The dates, kinds and bounds are captured by value, as the request and this function's locals
    // are gone by the time the worker runs. The work and its return to this thread follow
    // answerLoudness.
    QThreadPool::globalInstance()->start([this, answer, socket, index = station->index, status, from = *from, to = *to,
                                          what, minLufs, maxLufs, writing] {
        QJsonArray hits;
        bool cut = false;
        // Taken once, so each day of the search is judged against the same moment even if midnight
        // passes meanwhile.
        const QDateTime now = QDateTime::currentDateTime();
        // The one way into the list, so the cap holds for all kinds together. Past the cap a hit
        // is dropped and cut is set.
        const auto add = [&](const QDateTime& time, const QString& kind, const QString& text, const QJsonValue& until) {
            if (hits.size() >= kMostHits) {
                cut = true;
                return;
            }
            hits.append(QJsonObject{{QStringLiteral("time"), timeText(time)},
                                    {QStringLiteral("until"), until},
                                    {QStringLiteral("kind"), kind},
                                    {QStringLiteral("text"), text}});
        };
        // Days after today are not opened. Once cut is set the day in hand is finished, its
        // further hits dropped, and no later day is read.
        for (QDate date = from; date <= to && date <= now.date() && !cut; date = date.addDays(1)) {
            // Fetched once a day and used twice, for the gaps and for the recordings whose minutes
            // are read below.
            const ArchiveDay archive = index->day(date, now, writing);
            if (what.contains(QStringLiteral("gaps")))
                for (const Gap& gap : archive.gaps)
                    add(gap.from, QStringLiteral("gap"), gap.cause, timeText(gap.to));
            if (what.contains(QStringLiteral("alarms")))
                for (const AlarmSpan& span : alarmSpans(status.folder, status.shortName, date))
                    add(span.from, QStringLiteral("alarm"), span.alarm + QStringLiteral(": ") + span.text,
                        span.to.isValid() ? QJsonValue(timeText(span.to)) : QJsonValue());
            // With neither bound no minute could be out of range, so the .loudness files are not
            // read at all.
            if (what.contains(QStringLiteral("loudness")) && (minLufs || maxLufs))
                for (const loudness::MinuteRecord& r : minutesOf(archive, date)) {
                    // The bounds themselves are in range: with min -30 a minute down to -30.0 is
                    // no hit, one down to -30.4 is. A minute without the measurement is never out
                    // of range on that side.
                    const bool low = minLufs && r.shortTermMin && *r.shortTermMin < *minLufs;
                    const bool high = maxLufs && r.shortTermMax && *r.shortTermMax > *maxLufs;
                    if (!low && !high) continue;
                    const QDateTime minute = QDateTime::fromSecsSinceEpoch(r.minute);
                    // A minute out of range on both sides is listed once, by its high side. The
                    // values may be read without a test here: high implies a maximum, and not high
                    // implies low and so a minimum.
                    add(minute, QStringLiteral("loudness"),
                        high ? QStringLiteral("short-term up to %1 LUFS").arg(*r.shortTermMax, 0, 'f', 1)
                             : QStringLiteral("short-term down to %1 LUFS").arg(*r.shortTermMin, 0, 'f', 1),
                        timeText(minute.addSecs(60)));
                }
        }
        // Oldest first across the kinds.
        QList<QJsonValue> sorted(hits.begin(), hits.end());
        // Hits were gathered day by day and, within a day, kind by kind, so a gap at 15:00 stands
        // before an alarm at 09:00. The stable sort keeps that gathering order for equal times.
        std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonValue& a, const QJsonValue& b) {
            return a.toObject().value(QStringLiteral("time")).toString() < b.toObject().value(QStringLiteral("time")).toString();
        });
        QJsonArray ordered;
        for (const QJsonValue& hit : sorted) ordered.append(hit);
        const QJsonObject body{{QStringLiteral("station"), status.shortName},
                               {QStringLiteral("from"), from.toString(QStringLiteral("yyyy-MM-dd"))},
                               {QStringLiteral("to"), to.toString(QStringLiteral("yyyy-MM-dd"))},
                               {QStringLiteral("hits"), ordered},
                               {QStringLiteral("complete"), !cut}};
        QMetaObject::invokeMethod(this, [answer, socket, body] {
            if (socket) answerJson(*answer, body);
        }, Qt::QueuedConnection);
    });
}

// GET /recording?station=S&file=NAME: an original recording, byte for byte,
// as the media type of its format. Only a file the station's archive lists
// by that name is served: a request names no path. An export: it needs an
// export token and is written to the station's access log.
void ArchiveRoutes::answerOriginal(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    // Nothing is written here when no caller comes back, so admit must have answered the request
    // itself by then.
    const std::optional<Caller> caller = admit(request, responder, Role::Export, true);
    if (!caller) return;
    const QUrlQuery query = request.query();
    const QString name = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    const QString fileName = query.queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded);
    Station* station = stationNamed(name);
    if (!station) return answerError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
    // Looked for among the recordings of the day its name carries.
    std::optional<std::filesystem::path> found;
    const StationStatus status = station->host->status();
    // The name gives the start, and the index is asked for the one second from there. Another
    // recording may also cover that second, so the full file name must match too. A name that
    // cannot be read for this station is not looked for.
    if (const auto named = olvo::recorder::readRecordingName(fileName, status.shortName))
        for (const ArchivedRecording& recording : station->index->recordingsFor(named->start, named->start.addSecs(1), {}))
            if (QString::fromStdString(recording.file.filename().string()) == fileName) found = recording.file;
    if (!found) {
        // A request for a recording that is not there is logged as well, with the status it was
        // answered with.
        logAccess(request, caller, 404);
        return answerError(responder, QStringLiteral("no recording \"%1\"").arg(fileName), StatusCode::NotFound);
    }
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link. Type and size are
    // then asked of the open descriptor, so they belong to the very file that is read, whatever
    // happens to its name.
    const int fd = ::open(found->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The test above also fails with the file open, when it is not a regular one; no holder
        // owns the descriptor yet, so it is closed here.
        if (fd >= 0) ::close(fd);
        logAccess(request, caller, 404);
        return answerError(responder, QStringLiteral("the recording cannot be read"), StatusCode::NotFound);
    }
    // The descriptor closes with the last copy of its holder (the body made, or never begun).
    const std::shared_ptr<int> file(new int(fd), [](int* held) {
        ::close(*held);
        delete held;
    });
    // Served as what it is: the design's file, or one of the sound formats a station may record.
    const auto format = encoder::outputFormatOfFile(found->filename().string());
    // A file whose format is not known is still served, as plain bytes.
    ClipStream::Headers headers{{"Cache-Control", "no-store"},
                                {"Content-Type", format ? encoder::outputMediaType(*format) : "application/octet-stream"},
                                {"Content-Disposition", "attachment; filename=\"" + fileName.toUtf8() + "\""}};
    AccessLine line = accessLineOf(request, caller, 200);
    // The size found at the open is the length announced, and the body sends just that much. The
    // line's 200 is replaced by 503 when start reports failure.
    line.status = ClipStream::start(std::move(responder), headers, std::uint64_t(info.st_size),
                      [file, size = info.st_size](const ClipStream::Sink& sink) {
                          std::vector<char> buffer(256 * 1024);
                          off_t done = 0;
                          while (done < size) {
                              // pread names its offset and so does not depend on the descriptor's
                              // position. A file of 600000 bytes goes out as 262144, 262144 and
                              // 75712.
                              const ssize_t n = ::pread(*file, buffer.data(), buffer.size(), done);
                              // Zero bytes before the size is reached means the file has become
                              // shorter; the length is already promised, so the body fails instead
                              // of ending early as if whole.
                              if (n <= 0) throw std::runtime_error("the recording could not be read to its end");
                              // A file that has grown since the open is cut at the announced size.
                              const std::size_t take = static_cast<std::size_t>(std::min<off_t>(n, size - done));
                              sink(buffer.data(), take);
                              done += static_cast<off_t>(take);
                          }
                      },
                      {})
                      ? 200
                      : 503;
    // Written after start, as the status is known only then.
    writeAccessLine(station->host->status().folder, line);
}

// The handlers hold this object's pointer, so it must live as long as the server may call them.
// Each passes its responder on by move: the method called must answer or hand it on.
void ArchiveRoutes::addLoudnessRoutes(QHttpServer& server) {
    server.route(QStringLiteral("/recording"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerOriginal(request, std::move(responder));
                 });
    server.route(QStringLiteral("/loudness"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerLoudness(request, std::move(responder));
                 });
    server.route(QStringLiteral("/alarms"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerAlarms(request, std::move(responder));
                 });
    server.route(QStringLiteral("/search"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerSearch(request, std::move(responder));
                 });
}

}  // namespace olvo::service
