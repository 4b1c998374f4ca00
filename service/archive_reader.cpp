/*
 * Finds the recordings that matter to a stretch of time and hands them on with their facts in the
 * order of their starts. Both day() and recordingsFor() go through the virtual rowsFor(), so a
 * day's listing and a clip's plan rest on the same rows. The local reader lists names first, takes
 * over the catalogue rows that still match their files and has ArchiveIndex measure the others.
 * Without an answering catalogue it falls back on the files, while the catalogue reader, having no
 * other source, throws.
 */
#include "service/archive_reader.h"

#include "recorder/core/recording_name.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace olvo::service {

namespace {

std::int64_t microsOf(const QDateTime& time) { return time.toMSecsSinceEpoch() * 1000; }

// Ticks of the file clock, not Unix time: good only for comparing with a value taken the same way,
// as rowsFor() does. 0 when the time cannot be read.
std::int64_t changeTimeOf(const std::filesystem::path& file) {
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(changed.time_since_epoch().count());
}

}  // namespace

std::vector<recorder::StoredRecording> recordingsNamedBetween(const std::filesystem::path& media, const QString& shortName,
                                                              const QDate& first, const QDate& last) {
    // A recording's name begins "<short>-yyyyMMdd-": only the names of the
    // days asked are read further, and only those files are looked at.
    std::vector<std::string> prefixes;
    // Both ends count, so 1 May to 2 May gives two prefixes; a `first` after `last` gives none,
    // and nothing is found.
    for (QDate day = first; day <= last; day = day.addDays(1))
        prefixes.push_back((shortName + u'-' + day.toString(QStringLiteral("yyyyMMdd")) + u'-').toStdString());
    std::vector<recorder::StoredRecording> found;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (std::filesystem::directory_iterator it(media, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) { return name.starts_with(prefix); }))
            continue;
        std::error_code fileError;
        // is_regular_file() follows links, so a link to a file passes it and has to be ruled out
        // on its own.
        if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
        const auto named = recorder::readRecordingName(QString::fromStdString(name), shortName);
        if (!named) continue;
        recorder::StoredRecording recording;
        recording.file = it->path();
        recording.start = named->start;
        recording.lengthSeconds = named->lengthSeconds;
        recording.bytes = it->file_size(fileError);
        found.push_back(recording);
    }
    // A folder lists its files in no set order; the path settles equal starts, so the result is
    // the same each time.
    std::sort(found.begin(), found.end(), [](const recorder::StoredRecording& a, const recorder::StoredRecording& b) {
        return a.start != b.start ? a.start < b.start : a.file < b.file;
    });
    return found;
}

ArchiveDay ArchiveReader::day(const QDate& date, const QDateTime& now, const std::filesystem::path& writing) {
    // The day ends at the next local midnight, not 24 hours on, so a day of 23 or 25 hours is
    // covered whole.
    return dayOf(recordingsFor(QDateTime(date, QTime(0, 0)), QDateTime(date.addDays(1), QTime(0, 0)), writing), date, now);
}

std::vector<ArchivedRecording> ArchiveReader::recordingsFor(const QDateTime& from, const QDateTime& to,
                                                            const std::filesystem::path& writing) {
    std::vector<ArchivedRecording> recordings;
    for (CataloguedRecording& row : rowsFor(from, to, writing)) recordings.push_back(std::move(row.recording));
    return recordings;
}

LocalArchiveReader::LocalArchiveReader(std::filesystem::path media, QString shortName, std::shared_ptr<Catalogue> catalogue)
    : index_(std::move(media), std::move(shortName)), catalogue_(std::move(catalogue)) {}

std::vector<CataloguedRecording> LocalArchiveReader::rowsFor(const QDateTime& from, const QDateTime& to,
                                                             const std::filesystem::path& writing) {
    // A recording that sounds in the stretch is named at most a day before
    // it (files are a day long at most, 25 hours across a clock change).
    const auto listed = recordingsNamedBetween(index_.media(), index_.shortName(), from.date().addDays(-1), to.date());
    // Keyed by the file name alone; a row taken over gets the path found in the folder below.
    std::map<std::string, CataloguedRecording> known;
    if (catalogue_) {
        QString error;
        // Reaches back to the midnight before, like the listing, so that a file named the day
        // before can find its row.
        const QDateTime earliest(from.date().addDays(-1), QTime(0, 0));
        if (auto rows = catalogue_->recordingsAround(index_.shortName(), microsOf(earliest), microsOf(to), error))
            for (CataloguedRecording& row : *rows) known[row.recording.file.filename().string()] = std::move(row);
        // A catalogue that does not answer costs the files' reading, nothing else.
    }
    std::vector<CataloguedRecording> rows;
    std::vector<recorder::StoredRecording> toRead;
    for (const recorder::StoredRecording& stored : listed) {
        const auto it = known.find(stored.file.filename().string());
        const bool isWriting = !writing.empty() && stored.file.filename() == writing.filename();
        // A file still growing is measured afresh, and so is one whose row was stored while it was
        // being written.
        if (it != known.end() && !isWriting && !it->second.recording.writing && it->second.recording.bytes == stored.bytes &&
            it->second.changed == changeTimeOf(stored.file)) {
            CataloguedRecording row = std::move(it->second);
            row.recording.file = stored.file;
            rows.push_back(std::move(row));
        } else {
            toRead.push_back(stored);
        }
    }
    for (ArchivedRecording& recording : index_.recordingsOf(toRead, writing)) {
        CataloguedRecording row;
        // Read before the next line moves the recording, and its path with it, into the row.
        row.changed = changeTimeOf(recording.file);
        row.recording = std::move(recording);
        rows.push_back(std::move(row));
    }
    // Reused rows stand before measured ones until here; the merge goes by the exact start, not
    // the name's second.
    std::stable_sort(rows.begin(), rows.end(), [](const CataloguedRecording& a, const CataloguedRecording& b) {
        return a.recording.startMicros < b.recording.startMicros;
    });
    return rows;
}

std::vector<CataloguedRecording> CatalogueArchiveReader::rowsFor(const QDateTime& from, const QDateTime& to,
                                                                 const std::filesystem::path&) {
    QString error;
    auto rows = catalogue_->recordingsAround(shortName_, microsOf(from), microsOf(to), error);
    // An empty list would read as a time when nothing was recorded, so a failed query must throw;
    // the routes turn it into a 503.
    if (!rows) throw std::runtime_error(QStringLiteral("the catalogue cannot be read: %1").arg(error).toStdString());
    return std::move(*rows);
}

}  // namespace olvo::service
