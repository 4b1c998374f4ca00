#pragma once
// Where the archive's answers read a station's recordings from: a day, or the
// recordings a clip is planned from, each read only from the files of those
// days (and their neighbours at the edges), never from the whole archive.
//
// On the recorder's machine the station's media folder is the truth: the
// files of the days asked are looked at (their names and sizes), and each
// one's facts come from the catalogue when its row still matches the file,
// else from the file itself. An archive front reads the catalogue alone.

#include "service/archive_index.h"
#include "service/catalogue.h"

#include <QDate>
#include <QDateTime>

#include <filesystem>
#include <memory>
#include <vector>

namespace olvo::service {

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    ArchiveDay day(const QDate& date, const QDateTime& now, const std::filesystem::path& writing);
    // The recordings a clip of [from, to) is planned from, oldest first.
    std::vector<ArchivedRecording> recordingsFor(const QDateTime& from, const QDateTime& to,
                                                 const std::filesystem::path& writing);
    // The same with where each copy lies.
    virtual std::vector<CataloguedRecording> rowsFor(const QDateTime& from, const QDateTime& to,
                                                     const std::filesystem::path& writing) = 0;
};

class LocalArchiveReader : public ArchiveReader {
public:
    // `catalogue` may be null: then every file is read once per version.
    LocalArchiveReader(std::filesystem::path media, QString shortName, std::shared_ptr<Catalogue> catalogue);
    std::vector<CataloguedRecording> rowsFor(const QDateTime& from, const QDateTime& to,
                                             const std::filesystem::path& writing) override;
    const std::filesystem::path& media() const { return index_.media(); }

private:
    ArchiveIndex index_;
    std::shared_ptr<Catalogue> catalogue_;
};

class CatalogueArchiveReader : public ArchiveReader {
public:
    CatalogueArchiveReader(std::shared_ptr<Catalogue> catalogue, QString shortName)
        : catalogue_(std::move(catalogue)), shortName_(std::move(shortName)) {}
    std::vector<CataloguedRecording> rowsFor(const QDateTime& from, const QDateTime& to,
                                             const std::filesystem::path& writing) override;

private:
    std::shared_ptr<Catalogue> catalogue_;
    QString shortName_;
};

// The station's recordings whose names carry a date from `first` to `last`,
// by their names alone (the folder read once, nothing opened), oldest first.
std::vector<recorder::StoredRecording> recordingsNamedBetween(const std::filesystem::path& media, const QString& shortName,
                                                              const QDate& first, const QDate& last);

}  // namespace olvo::service
