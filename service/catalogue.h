#pragma once
// The archive's catalogue: every station's recordings (their real first
// sound, length, bytes, SHA-256 and where each copy lives), the stretches
// the manifests say had no sound with their causes, and the alarms raised
// and cleared, kept in a database so that a day is read without opening a
// file. SQLite beside olvod.conf for one machine ("sqlite:PATH"), PostgreSQL
// for a group of recorders and fronts ("postgresql://USER@HOST:PORT/DB"),
// one schema for both, migrated by version. Every write is one transaction;
// several olvods may write to one PostgreSQL at once (each station has one
// recorder, and a station's rows are written only by it).
//
// The files stay the truth: a missing or damaged SQLite catalogue is put
// aside and made again from the station folders.

#include "service/archive_index.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace olvo::service {

// Where the catalogue is: "sqlite:PATH" (relative to `base`) or a
// postgresql:// URL. Nothing, with `error` set, for anything else.
struct CatalogueAddress {
    enum class Kind { Sqlite, Postgresql } kind = Kind::Sqlite;
    std::filesystem::path file;  // Sqlite
    QString host, user, password, database;
    int port = 5432;
    QString text() const;  // without a password
};
std::optional<CatalogueAddress> parseCatalogueAddress(const QString& text, const std::filesystem::path& base,
                                                      QString& error);

// A station as the catalogue knows it.
struct CataloguedStation {
    QString shortName;
    QString name;
    std::filesystem::path folder;  // on the recorder's machine
    std::filesystem::path media;
    QString host;                  // the recorder's machine
    QString store;                 // s3://BUCKET/PREFIX it uploads to, or empty
};

// A recording's row: its place in the archive and where its copies lie.
struct CataloguedRecording {
    ArchivedRecording recording;   // recording.file: the recorder's local path
    std::int64_t changed = 0;      // the local file's change time when measured
    std::string sha256;            // from the manifest once sealed
    bool local = true;             // the recorder's local copy is there
    QString storeKey;              // the object's key once uploaded
    std::int64_t uploadedMicros = 0;
};

struct CataloguedGap {
    std::int64_t fromMicros = 0;
    std::int64_t toMicros = 0;
    std::string cause;
};

class Catalogue {
public:
    // Opens (and makes or migrates) the catalogue. For SQLite a missing file
    // is made, a damaged one put aside as FILE.damaged-<time> and made anew;
    // `said` gets what the log should say of it. Throws std::runtime_error
    // when a SQLite file cannot be made, or a database is of a newer schema.
    // A PostgreSQL server that cannot be reached now is tried again at every
    // call (and migrated then); `said` tells it.
    Catalogue(CatalogueAddress address, QString& said);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    const CatalogueAddress& address() const { return address_; }
    // True when the SQLite file was made now (rebuilt from the files).
    bool madeNow() const { return madeNow_; }

    // Each call below uses a connection of the calling thread's own; false
    // (or nothing) with `error` set when the database failed, in which case
    // nothing of the call was written.
    bool putStation(const CataloguedStation& station, QString& error);
    std::optional<std::vector<CataloguedStation>> stations(QString& error);

    // Rows written (inserted or replaced) and removed in one transaction.
    bool putRecordings(const QString& station, const std::vector<CataloguedRecording>& rows,
                       const std::vector<std::string>& removedFiles, QString& error);
    // Every row of the station (for the recorder's comparison with its folder).
    std::optional<std::vector<CataloguedRecording>> allRecordings(const QString& station, QString& error);
    // The rows overlapping [from, to) and the nearest row before and after
    // it, oldest first: read by index, however long the archive.
    std::optional<std::vector<CataloguedRecording>> recordingsAround(const QString& station, std::int64_t fromMicros,
                                                                     std::int64_t toMicros, QString& error);

    bool putGaps(const QString& station, const std::vector<CataloguedGap>& gaps, QString& error);
    std::optional<std::vector<CataloguedGap>> gapsBetween(const QString& station, std::int64_t fromMicros,
                                                          std::int64_t toMicros, QString& error);

    // An alarm raised (a new row) or cleared (its open row closed).
    bool noteAlarm(const QString& station, const QString& alarm, bool raised, const QString& text,
                   std::int64_t atMicros, QString& error);
    struct AlarmRow {
        QString alarm, text;
        std::int64_t raisedMicros = 0;
        std::optional<std::int64_t> clearedMicros;
    };
    std::optional<std::vector<AlarmRow>> alarms(const QString& station, QString& error);

    // The newest schema version this program writes.
    static int schemaVersion();

private:
    QSqlDatabase connection(QString& error);
    bool migrate(QSqlDatabase& db, QString& error);
    bool migrated(QSqlDatabase& db, QString& error);
    // After a failure the thread's connection is closed, so the next call
    // connects again (a restarted server).
    void forgetConnection();
    struct ForgetOnFailure;
    void open(QString& said);

    CatalogueAddress address_;
    QString connectionPrefix_;
    bool madeNow_ = false;
    std::atomic<bool> migrated_{false};
    std::mutex migrating_;
    std::mutex lock_;
    std::map<std::string, QString> connections_;  // by thread
};

}  // namespace olvo::service
