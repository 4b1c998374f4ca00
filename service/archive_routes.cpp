/*
 * Answers the archive's HTTP requests: the pages, a day's contents as JSON, and clips to download
 * or play. For a day or a clip, the caller and the query are checked first, and the station's
 * status and a shared handle to its reader are copied. The slow work on the files then runs in the
 * global thread pool, and its result is queued back to this object's thread, where the answer is
 * written if the socket still exists. Gaps, clock steps and overlaps found on the way go out as
 * JSON with a day and as headers with a clip. Replacing the stations does not disturb work under
 * way, which holds its own copies.
 */
#include "service/archive_routes.h"
#include "service/json_answers.h"

#include "service/access_log.h"
#include "service/journal_stream.h"

#include "platform/encoder/clip_output.h"
#include "platform/encoder/recorded_sound.h"
#include "service/clip_stream.h"
#include "service/web_pages.h"
#include "timecode/timecode.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace olvo::service {

namespace {

using StatusCode = QHttpServerResponder::StatusCode;
// Frames in one second of a clip; turns seconds into frames for the WAV limit, and the limit back
// into seconds for its message.
constexpr int kRate = 44100;

QString timeText(const QDateTime& time) {
    // To the nearest second: a file's end falls between seconds.
    const qint64 ms = time.toMSecsSinceEpoch();
    // Adding half a second before the whole division rounds: 1499 ms becomes 1000, 1500 ms becomes
    // 2000.
    return QDateTime::fromMSecsSinceEpoch((ms + 500) / 1000 * 1000).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// To the millisecond, for values where rounding would hide something: clock steps, overlaps, first
// sounds and the gaps in a clip's headers.
QString exactTimeText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

// Every line from here has the priority Warning, the start of a clip as well as a failure.
void log(const QString& line) { writeJournalLines(QStringLiteral("olvod: ") + line, JournalPriority::Warning); }

// The day page's player plays at most this much a request.
constexpr qint64 kLongestPlaySeconds = 3600;

// A file name a download may carry: letters, digits, '-', '_' and '.' only.
QByteArray safeFileName(const QString& name) {
    // Each other character becomes one '_', so a quote or a line break in a station's name cannot
    // end the quoted file name in the header early. "rádio 1.wav" becomes "r_dio_1.wav".
    QByteArray safe;
    for (const QChar c : name) safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'.' ? char(c.unicode()) : '_';
    return safe;
}

// `start` and `end` are rounded to the second, while `first_sound` keeps the milliseconds and is
// null when the start is known from the name alone. A header start of 10:00:00.600 thus shows as
// 10:00:01 beside a first sound of 10:00:00.600. Only the file's name goes out, not its folder.
QJsonObject recordingJson(const ArchivedRecording& recording) {
    return {{QStringLiteral("file"), QString::fromStdString(recording.file.filename().string())},
            {QStringLiteral("start"), timeText(recording.start)},
            {QStringLiteral("end"), timeText(recording.end())},
            {QStringLiteral("seconds"), recording.seconds},
            {QStringLiteral("named_seconds"), double(recording.namedSeconds)},
            {QStringLiteral("bytes"), double(recording.bytes)},
            {QStringLiteral("first_sound"), recording.exactStart ? QJsonValue(exactTimeText(recording.start)) : QJsonValue()},
            {QStringLiteral("writing"), recording.writing},
            {QStringLiteral("readable"), recording.readable}};
}

// Rounded to the second, so a short gap can begin and end at the same text: 10:00:00.100 to
// 10:00:00.400 gives 10:00:00 twice. gapsHeader() gives the same kind of list to the millisecond.
QJsonArray gapsJson(const std::vector<Gap>& gaps) {
    QJsonArray list;
    for (const Gap& gap : gaps)
        list.append(QJsonObject{{QStringLiteral("from"), timeText(gap.from)},
                                {QStringLiteral("to"), timeText(gap.to)},
                                {QStringLiteral("cause"), gap.cause}});
    return list;
}

QString fileName(const std::filesystem::path& file) { return QString::fromStdString(file.filename().string()); }

// `seconds` carries a sign: positive for a clock set forward, negative for one set back. From
// 10:00:05.000 to 10:00:03.500 gives -1.5.
QJsonArray clockStepsJson(const std::vector<ClockStep>& steps) {
    QJsonArray list;
    for (const ClockStep& step : steps)
        list.append(QJsonObject{{QStringLiteral("from"), exactTimeText(step.from)},
                                {QStringLiteral("to"), exactTimeText(step.to)},
                                {QStringLiteral("seconds"), static_cast<double>(step.from.msecsTo(step.to)) / 1000.0},
                                {QStringLiteral("before"), fileName(step.before)},
                                {QStringLiteral("after"), fileName(step.after)}});
    return list;
}

// `files` holds the earlier recording first, and `clip_uses` repeats the later one, whose sound a
// clip takes in the shared stretch.
QJsonArray overlapsJson(const std::vector<Overlap>& overlaps) {
    QJsonArray list;
    for (const Overlap& overlap : overlaps)
        list.append(QJsonObject{{QStringLiteral("from"), exactTimeText(overlap.from)},
                                {QStringLiteral("to"), exactTimeText(overlap.to)},
                                {QStringLiteral("files"), QJsonArray{fileName(overlap.earlier), fileName(overlap.later)}},
                                {QStringLiteral("clip_uses"), fileName(overlap.later)}});
    return list;
}

// "from/to FILE" for each stretch two recordings claim, the file whose sound
// the clip holds there percent-encoded (so a name never breaks the list).
QByteArray overlapsHeader(const std::vector<ClipPlan::Used>& overlaps) {
    // A comma parts the entries and a space parts the times from the file, so both must be encoded
    // within a name: "a, b.opus" goes out as "a%2C%20b.opus". The times are plain ASCII and lose
    // nothing in Latin-1.
    QByteArrayList parts;
    for (const ClipPlan::Used& used : overlaps)
        parts << (exactTimeText(used.from) + u'/' + exactTimeText(used.to)).toLatin1() + ' ' +
                     QUrl::toPercentEncoding(fileName(used.file));
    return parts.join(", ");
}

// The same "from/to" form as the gaps; a pair whose second time is the earlier one is a clock set
// back.
QByteArray clockStepsHeader(const std::vector<ClockStep>& steps) {
    QStringList parts;
    for (const ClockStep& step : steps) parts << exactTimeText(step.from) + u'/' + exactTimeText(step.to);
    return parts.join(QStringLiteral(", ")).toLatin1();
}

// "from/to" pairs, to the millisecond, comma separated.
QByteArray gapsHeader(const std::vector<Gap>& gaps) {
    QStringList parts;
    for (const Gap& gap : gaps) parts << exactTimeText(gap.from) + u'/' + exactTimeText(gap.to);
    return parts.join(QStringLiteral(", ")).toLatin1();
}

// The gaps' causes in the same order, comma separated (beside the pairs,
// whose form clients already read).
QByteArray gapCausesHeader(const std::vector<Gap>& gaps) {
    // Entry n belongs to pair n of gapsHeader(), so both must walk the same list without skipping
    // an entry.
    QStringList causes;
    for (const Gap& gap : gaps) causes << gap.cause;
    return causes.join(QStringLiteral(", ")).toLatin1();
}

// Decodes the plan's files one after the other into the output, silence
// where nothing was recorded; a file that ends early is filled out with
// silence so the clip keeps its length to the sample.
void makeClip(const ClipPlan& plan, encoder::ClipFormat format, const ClipStream::Sink& sink) {
    // The output is told the frame count before the first block, and readClipSound() delivers just
    // that many. If reading throws, finish() is not reached and the exception goes on to whoever
    // runs the clip.
    encoder::ClipOutput output(format, plan.frames, sink);
    readClipSound(plan, [&](const std::int16_t* samples, std::int64_t frames) { output.write(samples, frames); });
    output.finish();
}

}  // namespace

// Both end years are included. The validity check comes first, since an invalid date has no year
// to compare.
bool withinArchiveYears(const QDate& date) {
    return date.isValid() && date.year() >= kFirstYear && date.year() <= kLastYear;
}

// The pattern settles how the time is written and the parse whether it exists: 2024-02-30T10:00:00
// has the right form but is refused. The text has no zone, so it is local time, and in a repeated
// hour parseClipRequest() picks which pass is meant.
std::optional<QDateTime> parseWallClock(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    const QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!time.isValid() || !withinArchiveYears(time.date())) return std::nullopt;
    return time;
}

// `error` must be empty on entry: the checks only fill it, and any text in it at the end means
// refusal. The first failing check gives the message.
std::optional<ClipRequest> parseClipRequest(const QUrlQuery& query, qint64 maxSeconds, QString& error) {
    ClipRequest request;
    request.station = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    request.format = query.queryItemValue(QStringLiteral("format"), QUrl::FullyDecoded);
    // A request that names no format gets WAV, and so falls under the WAV length limit below.
    if (request.format.isEmpty()) request.format = QStringLiteral("wav");
    const QString fromText = query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded);
    const QString toText = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    auto from = parseWallClock(fromText);
    auto to = parseWallClock(toText);
    // Times in the hour a clock put back repeats: the start in its first
    // pass, the end in the first after the start (a clip across the change).
    if (from && !passesOf(*from).empty()) from = passesOf(*from).front();
    // A time in the hour that a clock put forward skips has no passes and stays as Qt read it.
    if (from && to && !passesOf(*to).empty()) {
        const std::vector<QDateTime> passes = passesOf(*to);
        // With clocks going back from 03:00 to 02:00, a clip from 02:30 to 02:10 starts in the
        // first pass. The first 02:10 lies before that, so the end is the second 02:10, 40 minutes
        // after the start. When no pass is later, the first is kept and refused below as not later
        // than `from`.
        const auto later = std::find_if(passes.begin(), passes.end(), [&](const QDateTime& pass) { return pass > *from; });
        to = later != passes.end() ? *later : passes.front();
    }
    // The order matters: `*from` and `*to` are read only in the branches after both are known to
    // be set.
    if (request.station.isEmpty()) {
        error = QStringLiteral("no station given");
    } else if (!from) {
        // All three values go in by one call, so a "%2" typed into the query is shown as it stands
        // and not replaced by a year.
        error = QStringLiteral("from is not a time YYYY-MM-DDTHH:MM:SS in the years %2 to %3: \"%1\"").arg(fromText, QString::number(kFirstYear), QString::number(kLastYear));
    } else if (!to) {
        error = QStringLiteral("to is not a time YYYY-MM-DDTHH:MM:SS in the years %2 to %3: \"%1\"").arg(toText, QString::number(kFirstYear), QString::number(kLastYear));
    } else if (*to <= *from) {
        error = QStringLiteral("to (%1) is not later than from (%2)").arg(toText, fromText);
    } else if (from->secsTo(*to) > maxSeconds) {
        // Measured in time elapsed, not by the clock's face: over a clock put back one hour, 01:30
        // to 03:30 counts as 10800 seconds, not 7200.
        error = QStringLiteral("the clip is longer than the longest allowed, %1 seconds").arg(maxSeconds);
    } else if (request.format != u"sub" && !encoder::clipFormatNamed(request.format.toStdString())) {
        // "sub" is tested apart because it is text made from the times alone and no format of the
        // encoder.
        error = QStringLiteral("format must be wav, opus, mp3 or sub, not \"%1\"").arg(request.format);
    } else if (request.format == u"wav" && from->secsTo(*to) * kRate > encoder::longestWavFrames()) {
        // The division rounds down, so a clip of exactly the seconds named here is accepted.
        error = QStringLiteral("a WAV file holds at most %1 seconds; ask for opus or mp3")
                    .arg(encoder::longestWavFrames() / kRate);
    }
    if (!error.isEmpty()) return std::nullopt;
    request.from = *from;
    request.to = *to;
    return request;
}

ArchiveRoutes::ArchiveRoutes(QHttpServer& server, std::vector<const StationHost*> stations, Authorised authorised,
                             qint64 clipMaxSeconds, QObject* parent)
    : QObject(parent), authorised_(std::move(authorised)), clipMaxSeconds_(clipMaxSeconds) {
    // The reader starts out null; stationNamed() makes it when the station is first asked for.
    for (const StationHost* host : stations) stations_.push_back({std::make_shared<HostedStation>(host), nullptr, {}});
    // A null catalogue here means that facts are read from the media files themselves.
    readerFor_ = [](const StationStatus& status) {
        return std::make_shared<LocalArchiveReader>(status.mediaFolder, status.shortName, nullptr);
    };
    server.route(QStringLiteral("/archive"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerDay(request, std::move(responder));
                 });
    // /clip and /play share one handler. The flag decides the role needed (Export or Listen), the
    // longest stretch, the format, and whether the browser is told to save the sound.
    server.route(QStringLiteral("/clip"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerClip(request, std::move(responder), false);
                 });
    server.route(QStringLiteral("/play"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerClip(request, std::move(responder), true);
                 });
    server.route(QStringLiteral("/verify"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerVerify(request, std::move(responder));
                 });
    server.route(QStringLiteral("/signing-key"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerSigningKey(request, std::move(responder));
                 });
    server.route(QStringLiteral("/evidence"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     answerEvidence(request, std::move(responder));
                 });
    addLoudnessRoutes(server);
    // The pages a browser shows the archive on.
    server.route(QStringLiteral("/day"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     if (!authorised_(request)) return answerUnauthorised(responder);
                     // The date is only checked here, so that a bad address gets an error;
                     // dayPage() is the same for every date. No date at all is allowed.
                     const QString dateText = request.query().queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded);
                     if (!dateText.isEmpty() && !withinArchiveYears(QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"))))
                         return answerError(responder, QStringLiteral("date is not YYYY-MM-DD within the years %1 to %2").arg(kFirstYear).arg(kLastYear),
                                            StatusCode::BadRequest);
                     responder.write(dayPage(), "text/html; charset=utf-8");
                 });
    server.route(QStringLiteral("/"), QHttpServerRequest::Method::Get,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     // Any accepted caller may see the list, whatever the role.
                     if (!authorised_(request)) return answerUnauthorised(responder);
                     QJsonArray list;
                     for (const Station& station : stations_) {
                         const StationStatus status = station.host->status();
                         list.append(QJsonObject{{QStringLiteral("station"), status.shortName},
                                                 {QStringLiteral("name"), status.name}});
                     }
                     responder.write(stationsPage(list), "text/html; charset=utf-8");
                 });
}

std::optional<Caller> ArchiveRoutes::admit(const QHttpServerRequest& request, QHttpServerResponder& responder,
                                           Role needed, bool logged) {
    // Gives the caller when its role suffices. Otherwise the request has already been answered,
    // and a handler must return at once without using the responder again.
    std::optional<Caller> caller = authorised_(request);
    if (caller && caller->may(needed)) return caller;
    // 403 stands for a known caller whose role is too low, 401 for no known caller; the answers
    // below follow the same split.
    if (logged) logAccess(request, caller, caller ? 403 : 401);
    if (!caller) {
        answerUnauthorised(responder);
    } else {
        const QString what = needed == Role::Admin ? QStringLiteral("do this") : QStringLiteral("export clips or evidence");
        answerError(responder, QStringLiteral("the token %1 (%2) may not %3").arg(caller->name, roleName(caller->role), what),
                    StatusCode::Forbidden);
    }
    return std::nullopt;
}

// A station an archive front serves logs in the journal (its folder is elsewhere).
void ArchiveRoutes::logAccess(const QHttpServerRequest& request, const std::optional<Caller>& caller, int status) {
    // The first station with the asked short name takes the line into its own folder. A name that
    // matches no station leaves no line.
    const QString name = request.query().queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    for (const Station& station : stations_) {
        const StationStatus known = station.host->status();
        if (known.shortName == name) return writeAccessLine(known.folder, accessLineOf(request, caller, status));
    }
}

void ArchiveRoutes::setServedStations(std::vector<std::shared_ptr<const ArchiveStation>> stations) {
    // Nothing is carried over: readers are made anew at the next request, while work already in
    // the pool keeps its old one through a shared pointer.
    stations_.clear();
    for (auto& station : stations) stations_.push_back({std::move(station), nullptr, {}});
}

// A host that stays keeps its whole entry, and with it the reader and the file lengths that reader
// has already measured. Making new entries for all would have every file read again.
void ArchiveRoutes::setStations(const std::vector<const StationHost*>& stations) {
    std::vector<Station> next;
    for (const StationHost* host : stations) {
        const auto kept = std::find_if(stations_.begin(), stations_.end(), [host](const Station& s) {
            // Entries from setServedStations() may be of another kind; the cast gives null for
            // those, and they match no host.
            const auto* hosted = dynamic_cast<const HostedStation*>(s.host.get());
            return hosted && hosted->host == host;
        });
        next.push_back(kept != stations_.end() ? *kept : Station{std::make_shared<HostedStation>(host), nullptr, {}});
    }
    // Replaced only now, since the loop searches the old list.
    stations_ = std::move(next);
}

// Null when no station has the name. The pointer leads into `stations_` and holds only until the
// list is replaced, so handlers copy the reader out and do not hand the pointer to the pool.
ArchiveRoutes::Station* ArchiveRoutes::stationNamed(const QString& shortName) {
    for (Station& station : stations_) {
        const StationStatus status = station.host->status();
        if (status.shortName != shortName) continue;
        // A station whose media folder has moved gets a new reader, because the old one is bound
        // to the folder it was made with.
        if (!station.index || station.media != status.mediaFolder) {
            station.index = readerFor_(status);
            station.media = status.mediaFolder;
        }
        return &station;
    }
    return nullptr;
}

// From a pool thread: the archive could not be read (its catalogue is away,
// a store copy cannot be fetched); logged, and 503 with the reason.
void ArchiveRoutes::answerUnavailable(const std::shared_ptr<QHttpServerResponder>& answer, const QPointer<QTcpSocket>& socket,
                                      const QString& what, const std::exception& failure) {
    // The text is copied because the exception is gone by the time the queued answer runs.
    const QString why = QString::fromUtf8(failure.what());
    log(what + QStringLiteral(": ") + why);
    QMetaObject::invokeMethod(this, [answer, socket, why] {
        // The socket is null once the client has gone, and then there is nobody to answer.
        if (socket) answerError(*answer, why, StatusCode::ServiceUnavailable);
    }, Qt::QueuedConnection);
}

void ArchiveRoutes::answerDay(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const std::optional<Caller> caller = authorised_(request);
    if (!caller) return answerUnauthorised(responder);
    // What the day page may offer its user.
    const QJsonObject access{{QStringLiteral("token"), caller->name.isEmpty() ? QJsonValue() : QJsonValue(caller->name)},
                             {QStringLiteral("role"), roleName(caller->role)}};
    // The query is checked in full before the responder is moved, since each refusal still needs
    // it here.
    const QUrlQuery query = request.query();
    const QString name = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    const QString dateText = query.queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded);
    Station* station = stationNamed(name);
    if (!station) return answerError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
    static const QRegularExpression dateForm(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // No date means today. The parse refuses days that do not exist, the pattern any other way of
    // writing a date.
    const QDate date = dateText.isEmpty() ? QDate::currentDate() : QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid() || (!dateText.isEmpty() && !dateForm.match(dateText).hasMatch()))
        return answerError(responder, QStringLiteral("date is not YYYY-MM-DD: \"%1\"").arg(dateText), StatusCode::BadRequest);
    if (!withinArchiveYears(date))
        return answerError(responder, QStringLiteral("date is not within the years %1 to %2: \"%3\"").arg(QString::number(kFirstYear), QString::number(kLastYear), dateText),
                           StatusCode::BadRequest);

    const StationStatus status = station->host->status();
    // The file in the status counts only while the station records; an empty path tells the reader
    // that none is being written.
    const std::filesystem::path writing = status.recording ? std::filesystem::path(status.file.toStdString()) : std::filesystem::path();
    // The responder can only be moved, yet both the pool's work and the answer queued from it must
    // hold it, hence the shared pointer.
    auto answer = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket(answer->socket());
    // Lengths are read from the files off the server's thread.
    QThreadPool::globalInstance()->start([this, answer, socket, index = station->index, status, date, writing, access] {
        // One reading of the clock serves both the end of the gaps and the `now` in the answer, so
        // the two agree: the rest of today is not reported as missing.
        const QDateTime now = QDateTime::currentDateTime();
        ArchiveDay day;
        try {
            // The reader may throw, as the catalogue reader does when its query fails; an
            // exception must not leave the pool's function.
            day = index->day(date, now, writing);
        } catch (const std::exception& failure) {
            return answerUnavailable(answer, socket, QStringLiteral("the archive of %1 cannot be read").arg(status.shortName), failure);
        }
        QJsonArray recordings;
        for (const ArchivedRecording& recording : day.recordings) recordings.append(recordingJson(recording));
        const QJsonObject body{{QStringLiteral("station"), status.shortName},
                               {QStringLiteral("name"), status.name},
                               {QStringLiteral("date"), date.toString(QStringLiteral("yyyy-MM-dd"))},
                               {QStringLiteral("now"), timeText(now)},
                               {QStringLiteral("recordings"), recordings},
                               {QStringLiteral("gaps"), gapsJson(day.gaps)},
                               {QStringLiteral("access"), access},
                               {QStringLiteral("clock_steps"), clockStepsJson(day.clockSteps)},
                               {QStringLiteral("overlaps"), overlapsJson(day.overlaps)}};
        // The body is complete by now, so the object's own thread only has to send it.
        QMetaObject::invokeMethod(this, [answer, socket, body] {
            if (socket) answerJson(*answer, body);
        }, Qt::QueuedConnection);
    });
}

// A clip to download (an export), or a stretch for the day page's player
// (listening: Ogg Opus, an hour at most, played where it is).
void ArchiveRoutes::answerClip(const QHttpServerRequest& request, QHttpServerResponder&& responder, bool toPlay) {
    const std::optional<Caller> caller = admit(request, responder, toPlay ? Role::Listen : Role::Export, true);
    if (!caller) return;
    QString error;
    QUrlQuery query = request.query();
    if (toPlay) {
        // A format in the query is dropped first, so /play?format=wav still gives Opus and the WAV
        // limit does not apply to it.
        query.removeAllQueryItems(QStringLiteral("format"));
        query.addQueryItem(QStringLiteral("format"), QStringLiteral("opus"));
    }
    // Playing is held to the smaller of the two limits: with 7200 seconds allowed for clips, /play
    // still stops at 3600.
    const auto clip = parseClipRequest(query, toPlay ? std::min(kLongestPlaySeconds, clipMaxSeconds_) : clipMaxSeconds_, error);
    if (!clip) {
        logAccess(request, caller, 400);
        return answerError(responder, error, StatusCode::BadRequest);
    }
    Station* station = stationNamed(clip->station);
    if (!station) return answerError(responder, QStringLiteral("no station \"%1\"").arg(clip->station), StatusCode::NotFound);
    // Written once the answer is under way (or refused for a full pool).
    const AccessLine line = accessLineOf(request, caller, 200);

    const StationStatus status = station->host->status();
    const std::filesystem::path writing = status.recording ? std::filesystem::path(status.file.toStdString()) : std::filesystem::path();
    const QString peer = request.remoteAddress().toString();
    auto answer = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket(answer->socket());
    // Everything is captured by value, because the request and the station's entry may be gone
    // when the work runs.
    QThreadPool::globalInstance()->start([this, answer, socket, index = station->index, request = *clip, status, writing, peer,
                                          line, toPlay, fetch = fetchPieces_] {
        ClipPlan plan;
        try {
            // The reader may return recordings that lie outside the stretch, such as files named
            // the day before; planClip() takes from them what falls between the two times.
            plan = planClip(index->recordingsFor(request.from, request.to, writing), request.from, request.to);
            // Done before any header is sent, so that a failure can still be answered with a 503.
            // A sub needs no sound from the files and skips it.
            if (fetch && request.format != u"sub") fetch(status, plan);
        } catch (const std::exception& failure) {
            return answerUnavailable(answer, socket, QStringLiteral("clip %1 cannot be made").arg(status.shortName), failure);
        }
        QMetaObject::invokeMethod(this, [answer, socket, request, plan, status, peer, line, toPlay] {
            if (!socket) return;
            // The end has no date: station abc on 1 May 2024 from 10:00:00 to 10:05:00 gives
            // "abc-20240501-100000-100500". The extension is added further down.
            const QString base = QStringLiteral("%1-%2-%3").arg(status.shortName,
                                                                 request.from.toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                                                 request.to.toString(QStringLiteral("HHmmss")));
            // arg() fills the lowest markers left: the five texts take %1 to %5, the gap count %6,
            // and the word for play or clip %7, though that one stands first in the line.
            log(QStringLiteral("%7 %1 %2 .. %3 (%4) for %5, %6 gap(s)")
                    .arg(status.shortName, exactTimeText(request.from), exactTimeText(request.to), request.format, peer)
                    .arg(plan.gaps.size())
                    .arg(toPlay ? QStringLiteral("play") : QStringLiteral("clip")));
            // Puts the real outcome into the prepared access line: 200 when ClipStream::start()
            // took the clip on, 503 when it did not. Both kinds of answer below must pass through
            // it, or the request leaves no line.
            const auto started = [&](bool answered) {
                AccessLine written = line;
                written.status = answered ? 200 : 503;
                writeAccessLine(status.folder, written);
            };
            // The count is sent in every case, so a client can tell a list left out for its length
            // from a clip without gaps, where the count is 0 and the list is empty.
            ClipStream::Headers headers{{"Cache-Control", "no-store"},
                                        {"X-Olvo-Gap-Count", QByteArray::number(qulonglong(plan.gaps.size()))}};
            if (plan.gaps.size() <= kGapsInHeader) {
                headers.push_back({"X-Olvo-Gaps", gapsHeader(plan.gaps)});
                headers.push_back({"X-Olvo-Gap-Causes", gapCausesHeader(plan.gaps)});
            }
            // Said only when the clip holds any, as many as the gaps at the most.
            if (!plan.overlaps.empty() && plan.overlaps.size() <= kGapsInHeader)
                headers.push_back({"X-Olvo-Overlaps", overlapsHeader(plan.overlaps)});
            // A step is sent apart from the gaps: the clip is silent there, but no sound was
            // missed.
            if (!plan.clockSteps.empty() && plan.clockSteps.size() <= kGapsInHeader)
                headers.push_back({"X-Olvo-Clock-Steps", clockStepsHeader(plan.clockSteps)});
            if (request.format == u"sub") {
                // From the moment the clip's sound begins: its cues follow the clock
                // over a daylight-saving change as the sound does.
                const auto cues = timecode::TimecodeCuesFrom(
                    std::chrono::sys_seconds{std::chrono::seconds{request.from.toSecsSinceEpoch()}},
                    static_cast<std::int32_t>(request.from.secsTo(request.to)), status.shortName.toStdString());
                const QByteArray body = cues ? QByteArray::fromStdString(*cues) : QByteArray();
                headers.push_back({"Content-Type", "text/plain; charset=windows-1250"});
                headers.push_back({"Content-Disposition", "attachment; filename=\"" + safeFileName(base + ".sub") + "\""});
                // The text is finished before it is sent, so its exact size is given. The function
                // holds its own copy of the body, which outlives this block.
                started(ClipStream::start(std::move(*answer), headers, std::uint64_t(body.size()),
                                          [body](const ClipStream::Sink& sink) { sink(body.constData(), std::size_t(body.size())); },
                                          {}));
                return;
            }
            // Sure to hold a value: parseClipRequest() lets through only the encoder's formats and
            // "sub", and "sub" has returned above.
            const auto format = *encoder::clipFormatNamed(request.format.toStdString());
            headers.push_back({"Content-Type", encoder::clipMimeType(format)});
            // Without this header the browser plays the sound in place instead of saving it.
            if (!toPlay)
                headers.push_back({"Content-Disposition", "attachment; filename=\"" +
                                                              safeFileName(base + u'.' + QLatin1String(encoder::clipExtension(format))) + "\""});
            std::optional<std::uint64_t> length;
            // Only a WAV's size follows from its frame count; that of Opus or MP3 depends on the
            // sound, so their length stays unset.
            if (format == encoder::ClipFormat::Wav) length = encoder::wavBytes(plan.frames);
            const QString what = QStringLiteral("clip %1 %2 .. %3").arg(status.shortName, exactTimeText(request.from), exactTimeText(request.to));
            // The plan is copied into the function that makes the sound, as this block ends
            // without waiting for the clip. A failure reported later goes to the journal under the
            // clip's station and times.
            started(ClipStream::start(std::move(*answer), headers, length,
                                      [plan, format](const ClipStream::Sink& sink) { makeClip(plan, format, sink); },
                                      [what](const QString& failure) { log(what + QStringLiteral(" failed: ") + failure); }));
        }, Qt::QueuedConnection);
    });
}

}  // namespace olvo::service
