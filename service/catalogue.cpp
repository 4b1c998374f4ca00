/*
 * Keeps the catalogue of stations, recordings, gaps and alarms in an SQLite file or a PostgreSQL
 * database. Reads and writes alike get the calling thread's own connection from connection(),
 * which opens it, or reopens it after a failure, and has the schema brought up to date before
 * anything else runs. Writes run in a transaction that is rolled back unless committed. An empty
 * `error` means success throughout, so callers must pass it in empty: a text left from an earlier
 * call makes the next one fail. A failed call closes its thread's connection, and the next call
 * opens it again.
 */
#include "service/catalogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace olvo::service {

namespace {

// Each step brings the schema from its index to the next version; a step
// once released is never changed, only followed by another.
const std::vector<QStringList>& migrations() {
    // The step at index i leads from version i to i + 1, so an empty database starts with step 0.
    // Times ending in _us are microseconds and flags are integers 0 or 1. The primary keys are
    // more than indexes: the ON CONFLICT clauses of the put methods name them, so a later step
    // that alters a key has to keep those statements valid.
    static const std::vector<QStringList> steps = {
        {
            QStringLiteral("CREATE TABLE stations (station TEXT PRIMARY KEY, name TEXT NOT NULL, folder TEXT NOT NULL, "
                           "media TEXT NOT NULL, host TEXT NOT NULL, store TEXT NOT NULL, longest_us BIGINT NOT NULL)"),
            QStringLiteral("CREATE TABLE recordings (station TEXT NOT NULL, file TEXT NOT NULL, "
                           "start_us BIGINT NOT NULL, end_us BIGINT NOT NULL, exact_start INTEGER NOT NULL, "
                           "named_seconds BIGINT NOT NULL, "
                           "seconds DOUBLE PRECISION NOT NULL, bytes BIGINT NOT NULL, changed BIGINT NOT NULL, "
                           "readable INTEGER NOT NULL, writing INTEGER NOT NULL, filled TEXT NOT NULL, "
                           "path TEXT NOT NULL, local INTEGER NOT NULL, sha256 TEXT NOT NULL, "
                           "store_key TEXT NOT NULL, uploaded_us BIGINT NOT NULL, PRIMARY KEY (station, file))"),
            QStringLiteral("CREATE INDEX recordings_by_start ON recordings (station, start_us)"),
            QStringLiteral("CREATE TABLE gaps (station TEXT NOT NULL, from_us BIGINT NOT NULL, to_us BIGINT NOT NULL, "
                           "cause TEXT NOT NULL, PRIMARY KEY (station, from_us, cause))"),
            QStringLiteral("CREATE TABLE alarms (station TEXT NOT NULL, alarm TEXT NOT NULL, raised_us BIGINT NOT NULL, "
                           "cleared_us BIGINT, text TEXT NOT NULL, PRIMARY KEY (station, alarm, raised_us))"),
        },
    };
    // Built once, on the first call, and shared by all threads afterwards.
    return steps;
}

// Never returns an empty text, because an empty `error` is read as success by run(), connection()
// and their callers: a driver that fails without a message must still count as a failure.
QString sqlError(const QSqlError& error) {
    const QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// The connections a thread opened, closed when it ends: a pool's threads
// come and go, and a database server allows only so many connections.
struct ThreadConnections {
    // Shared by all catalogues the thread has used. A name may stand here though its connection is
    // already gone, and may stand twice when it was added again.
    std::vector<QString> names;
    ~ThreadConnections() {
        // The main thread's thread_local objects can outlive the application object, and Qt's SQL
        // connections must not be touched after that.
        if (!QCoreApplication::instance()) return;  // the program's own end
        for (const QString& name : names) {
            // The catalogue may have removed the connection first, in its destructor or when it
            // put a damaged file aside.
            if (!QSqlDatabase::contains(name)) continue;
            // `false` keeps database() from opening a closed connection just to close it. The
            // temporary handle is gone at the end of this statement, which removeDatabase() needs:
            // it warns when a handle is still in use.
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
};
thread_local ThreadConnections threadConnections;

// The address of the thread's QThread, as text. It is unique among living threads only: a later
// thread may get the address, and so the key, of one that has ended, a case connection() allows
// for.
std::string threadKey() {
    std::ostringstream key;
    key << QThread::currentThread();
    return key.str();
}

// Written as cause:firstFrame:frames, joined by commas: stretches of 960 frames at 48000 and 480
// at 96000 with cause "x" give "x:48000:960,x:96000:480". A cause must hold neither a colon nor a
// comma, or filledOf() cannot take the text apart again. No stretches give an empty text.
QString filledText(const std::vector<encoder::FilledStretch>& filled) {
    QStringList parts;
    for (const auto& stretch : filled)
        parts << QStringLiteral("%1:%2:%3")
                     .arg(QString::fromStdString(stretch.cause))
                     .arg(qulonglong(stretch.firstFrame))
                     .arg(qulonglong(stretch.frames));
    return parts.join(u',');
}

// The reverse of filledText(). A part without exactly three fields is dropped and the rest kept; a
// number that does not parse becomes 0.
std::vector<encoder::FilledStretch> filledOf(const QString& text) {
    std::vector<encoder::FilledStretch> filled;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList fields = part.split(u':');
        // For example "x:48000" has two fields and is passed over.
        if (fields.size() != 3) continue;
        filled.push_back({fields[0].toStdString(), fields[1].toULongLong(), fields[2].toULongLong()});
    }
    return filled;
}

// A query prepared on the connection; its failure said in `error`.
struct Statement {
    QSqlQuery query;
    // A reference to the caller's text, shared by all statements of one call: once one has failed,
    // run() refuses the others too.
    QString& error;
    Statement(QSqlDatabase& db, const QString& text, QString& err) : query(db), error(err) {
        // Rows can only be walked once with next(), which spares Qt from keeping those already
        // read.
        query.setForwardOnly(true);
        if (!query.prepare(text)) error = sqlError(query.lastError());
    }
    // Returns the statement so that bindings can be chained. Values stay bound between runs, so a
    // statement prepared once serves a whole loop, each round binding its values afresh.
    Statement& bind(const QString& name, const QVariant& value) {
        query.bindValue(name, value);
        return *this;
    }
    bool run() {
        // A failed prepare is reported here, at the first run, so callers need no check after
        // construction.
        if (!error.isEmpty()) return false;
        if (query.exec()) return true;
        error = sqlError(query.lastError());
        return false;
    }
};

// The order matters in three places: here, in the VALUES list of putRecordings(), and in the
// positions rowOf() reads by number. A column added or moved here must be changed in all of them.
// `station` is not among them, as the queries already select by it.
constexpr const char* kRecordingColumns =
    "file, start_us, end_us, exact_start, named_seconds, seconds, bytes, changed, readable, writing, "
    "filled, path, local, sha256, store_key, uploaded_us";

// Expects a row selected with kRecordingColumns and nothing before them. Position 0, the bare file
// name, and position 2, end_us, are not read: the first is part of the path, and the end comes
// from the recording's own endMicros().
CataloguedRecording rowOf(const QSqlQuery& query) {
    CataloguedRecording row;
    ArchivedRecording& recording = row.recording;
    // Position 11 is the whole path; the file name at 0 serves as the key within a station.
    recording.file = query.value(11).toString().toStdString();
    recording.startMicros = query.value(1).toLongLong();
    // QDateTime holds milliseconds, so the division drops the last three digits: 1500999
    // microseconds become 1500 ms. startMicros keeps the full value for comparisons.
    recording.start = QDateTime::fromMSecsSinceEpoch(recording.startMicros / 1000);
    recording.exactStart = query.value(3).toInt() != 0;
    recording.namedSeconds = query.value(4).toLongLong();
    recording.seconds = query.value(5).toDouble();
    recording.bytes = static_cast<std::uintmax_t>(query.value(6).toLongLong());
    row.changed = query.value(7).toLongLong();
    recording.readable = query.value(8).toInt() != 0;
    recording.writing = query.value(9).toInt() != 0;
    recording.filled = filledOf(query.value(10).toString());
    row.local = query.value(12).toInt() != 0;
    row.sha256 = query.value(13).toString().toStdString();
    row.storeKey = query.value(14).toString();
    row.uploadedMicros = query.value(15).toLongLong();
    return row;
}

// Rolled back unless committed: a failed step writes nothing.
class Transaction {
public:
    explicit Transaction(QSqlDatabase& db) : db_(db), open_(db.transaction()) {}
    Transaction(QSqlDatabase& db, QString& error) : Transaction(db) {
        if (!open_) error = sqlError(db.lastError());
    }
    // Covers each early return between opening and commit(), so callers need no rollback of their
    // own.
    ~Transaction() {
        if (open_) db_.rollback();
    }
    bool opened() const { return open_; }
    bool commit(QString& error) {
        if (!open_) return false;
        // Cleared before the commit is tried, so that the destructor does not roll back a
        // transaction already ended here, whichever way the commit goes.
        open_ = false;
        if (db_.commit()) return true;
        // The text is taken before rollback(), which could replace the connection's last error.
        error = sqlError(db_.lastError());
        db_.rollback();
        return false;
    }

private:
    QSqlDatabase& db_;
    bool open_;
};

}  // namespace

QString CatalogueAddress::text() const {
    if (kind == Kind::Sqlite) return QStringLiteral("sqlite:") + QString::fromStdString(file.string());
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(user.isEmpty() ? QString() : user + u'@', host).arg(port).arg(database);
}

// Nothing is opened or looked up here: only the form of the address is checked. When nothing is
// returned, `error` says why.
std::optional<CatalogueAddress> parseCatalogueAddress(const QString& text, const std::filesystem::path& base,
                                                      QString& error) {
    CatalogueAddress address;
    if (text.startsWith(QStringLiteral("sqlite:"))) {
        // 7 is the length of "sqlite:". With base /etc/olvo, "sqlite:../lib/cat.db" becomes
        // /etc/lib/cat.db, while an absolute path is taken without the base.
        std::filesystem::path file(text.mid(7).toStdString());
        if (file.empty()) {
            error = QStringLiteral("catalogue = sqlite:PATH names no file");
            return std::nullopt;
        }
        if (file.is_relative()) file = base / file;
        address.file = file.lexically_normal();
        // `kind` is not set on this way out, so a new CatalogueAddress has to start as Sqlite.
        return address;
    }
    if (text.startsWith(QStringLiteral("postgresql://")) || text.startsWith(QStringLiteral("postgres://"))) {
        const QUrl url(text, QUrl::StrictMode);
        // The path of the URL begins with a slash, which mid(1) drops: "/archive" gives "archive".
        // A second slash, as in "/a/b", is refused below, as is a missing name.
        const QString database = url.path().mid(1);
        if (!url.isValid() || url.host().isEmpty() || database.isEmpty() || database.contains(u'/')) {
            error = QStringLiteral("catalogue wants postgresql://USER@HOST:PORT/DATABASE");
            return std::nullopt;
        }
        address.kind = CatalogueAddress::Kind::Postgresql;
        address.host = url.host();
        // 5432, PostgreSQL's usual port, when the address gives none.
        address.port = url.port(5432);
        // Decoded, so that characters with a meaning in a URL can be written escaped: "%40" in a
        // user name or password arrives as "@".
        address.user = url.userName(QUrl::FullyDecoded);
        address.password = url.password(QUrl::FullyDecoded);
        address.database = database;
        return address;
    }
    error = QStringLiteral("catalogue wants sqlite:PATH or postgresql://USER@HOST:PORT/DATABASE");
    return std::nullopt;
}

// Closes the thread's connection when the call failed.
struct Catalogue::ForgetOnFailure {
    Catalogue* catalogue;
    QString& error;
    // The object is declared first in each call and so destroyed last: the statements, the
    // transaction's rollback and the call's own database handle are done before the connection is
    // closed under them.
    ~ForgetOnFailure() {
        if (!error.isEmpty()) catalogue->forgetConnection();
    }
};

// The number of steps, so adding one to migrations() raises the version by itself.
int Catalogue::schemaVersion() { return static_cast<int>(migrations().size()); }

// Opens the catalogue at once; `said` is set when there is something to report though construction
// succeeded. The UUID in the prefix keeps the connection names of several catalogues apart, since
// Qt keeps one list of names for the whole process.
Catalogue::Catalogue(CatalogueAddress address, QString& said)
    : address_(std::move(address)),
      connectionPrefix_(QStringLiteral("olvo-catalogue-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    open(said);
}

// Removes the connections of all threads, not only this one's, so no other thread may still be
// inside a call.
Catalogue::~Catalogue() {
    std::lock_guard guard(lock_);
    for (const auto& [thread, name] : connections_) QSqlDatabase::removeDatabase(name);
}

// Failures are treated by kind of database. An SQLite file that is missing or fails to open is
// made anew, and only if that fails too does this throw. An unreachable PostgreSQL server is only
// reported in `said`, as later calls try again. A schema newer than this program throws for both.
void Catalogue::open(QString& said) {
    QString error;
    if (address_.kind == CatalogueAddress::Kind::Sqlite) {
        const QString file = QString::fromStdString(address_.file.string());
        std::error_code ec;
        // Must be asked before connection(), because SQLite creates a missing file when it opens
        // it.
        if (!std::filesystem::exists(address_.file, ec)) {
            madeNow_ = true;
            said = QStringLiteral("the catalogue %1 is missing: made anew from the station folders").arg(file);
        }
        connection(error);
        if (error.isEmpty()) return;
        // A file that did not exist a moment ago cannot be a damaged one, so there is nothing to
        // put aside and a second try would not help.
        if (madeNow_) throw std::runtime_error(QStringLiteral("the catalogue %1 cannot be made: %2").arg(file, error).toStdString());
        // Tested before the file is put aside, so that a sound catalogue from a newer olvod stays
        // where it is. The marker "newer:" comes from migrate(); mid(6) cuts it off the message.
        if (error.startsWith(QStringLiteral("newer:")))
            throw std::runtime_error(QStringLiteral("the catalogue %1 %2").arg(file, error.mid(6)).toStdString());
        // Damaged: put aside whole (never deleted) and made again.
        {
            std::lock_guard guard(lock_);
            // Closes the file before it is renamed. With the names forgotten as well, the
            // connection() below takes a new name and opens a new file instead of going on with
            // the old one.
            for (const auto& [thread, name] : connections_) QSqlDatabase::removeDatabase(name);
            connections_.clear();
        }
        const QString aside = file + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // SQLite's -wal file can hold commits not yet in the main file, and it is found by name.
        // Moved along under the same new name, it stays with its database and is not taken for a
        // part of the new one.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFile::exists(file + suffix)) QFile::rename(file + suffix, aside + suffix);
        madeNow_ = true;
        said = QStringLiteral("the catalogue %1 is damaged (%2): kept as %3 and made anew from the station folders")
                   .arg(file, error, aside);
        // Otherwise the second try would look failed even when it worked.
        error.clear();
        connection(error);
        if (error.isEmpty()) return;
        throw std::runtime_error(QStringLiteral("the catalogue %1 cannot be made: %2").arg(file, error).toStdString());
    }
    // Tried at the start so that a newer schema is noticed at once. If the server cannot be
    // reached, the schema is brought up to date by the first later call that gets through.
    connection(error);
    if (error.startsWith(QStringLiteral("newer:")))
        throw std::runtime_error(QStringLiteral("the catalogue %1 %2").arg(address_.text(), error.mid(6)).toStdString());
    if (!error.isEmpty())
        said = QStringLiteral("the catalogue %1 cannot be reached now (%2); tried again while the stations record")
                   .arg(address_.text(), error);
}

// Only closes the connection: its name stays in connections_ and with Qt, so that connection()
// finds it and opens it again. A thread that has none yet has nothing to close.
void Catalogue::forgetConnection() {
    QString name;
    {
        std::lock_guard guard(lock_);
        const auto it = connections_.find(threadKey());
        if (it == connections_.end()) return;
        name = it->second;
    }
    // Outside the lock, so that a slow close does not hold up other threads looking up their
    // names.
    if (QSqlDatabase::contains(name)) QSqlDatabase::database(name, false).close();
}

// Returns the calling thread's connection, open and with the schema up to date, or sets `error`.
// Callers test `error`, not the handle, which may be a closed or empty one after a failure. The
// handle must not be passed to another thread: Qt allows a connection to be used only in the
// thread that made it.
QSqlDatabase Catalogue::connection(QString& error) {
    QString name;
    {
        // Guards the map of names only. Opening happens after the lock is released, so a thread
        // waiting for a server does not keep the others from their own connections.
        std::lock_guard guard(lock_);
        auto& known = connections_[threadKey()];
        static std::atomic<unsigned long long> made{0};
        // The counter is shared by the process and never goes back, so a name is not given twice,
        // even after open() has cleared the map.
        if (known.isEmpty()) known = connectionPrefix_ + QStringLiteral("-") + QString::number(++made);
        name = known;
    }
    // A name in the map does not prove there is a connection: the thread that had this key may
    // have ended and taken its connection along. Then the name is simply added again below, for
    // the present thread.
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // Either already open, or closed by forgetConnection() after a failure and opened again
        // here with the settings Qt kept from the first time.
        if (!db.isOpen() && !db.open()) {
            error = sqlError(db.lastError());
            return db;
        }
        // Asked on this way too, since the first opening may have failed before the schema was
        // ever reached.
        return migrated(db, error) ? db : QSqlDatabase();
    }
    const bool sqlite = address_.kind == CatalogueAddress::Kind::Sqlite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    // Noted before the connection is checked, so that one that never opens is also removed when
    // the thread ends.
    threadConnections.names.push_back(name);
    if (!db.isValid()) {
        error = QStringLiteral("no Qt SQL driver for %1 (Debian: %2)")
                    .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"),
                         sqlite ? QStringLiteral("libqt6sql6-sqlite") : QStringLiteral("libqt6sql6-psql"));
        return db;
    }
    if (sqlite) {
        db.setDatabaseName(QString::fromStdString(address_.file.string()));
        // In milliseconds: a statement that meets another connection's lock waits up to 10 seconds
        // before it fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setHostName(address_.host);
        db.setPort(address_.port);
        db.setDatabaseName(address_.database);
        // An empty user or password is left unset, which leaves the choice to the PostgreSQL
        // client library's own defaults.
        if (!address_.user.isEmpty()) db.setUserName(address_.user);
        if (!address_.password.isEmpty()) db.setPassword(address_.password);
        // In seconds: without a limit, a server that does not answer could hold the calling thread
        // far longer.
        db.setConnectOptions(QStringLiteral("connect_timeout=5;application_name=olvod"));
    }
    if (!db.open()) {
        error = sqlError(db.lastError());
        return db;
    }
    if (sqlite) {
        QSqlQuery pragma(db);
        // Readers (the archive's requests) never wait for the writer.
        pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // With the write-ahead log, a power failure can then cost the last commits but does not
        // damage the file, and commits need not wait for the disk each time.
        pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    return migrated(db, error) ? db : QSqlDatabase();
}

// The schema brought up to date once, by the first connection that can.
bool Catalogue::migrated(QSqlDatabase& db, QString& error) {
    // The usual way once one connection has succeeded: no lock is taken.
    if (migrated_) return true;
    std::lock_guard guard(migrating_);
    // Asked again because another thread may have done the work while this one waited for the
    // lock.
    if (migrated_) return true;
    // On failure migrated_ stays false, so the next call to connection() starts over.
    if (!migrate(db, error)) return false;
    migrated_ = true;
    return true;
}

// Every step of the schema in one transaction, taken by one olvod at a time:
// on PostgreSQL under an advisory lock, on SQLite under its write lock.
bool Catalogue::migrate(QSqlDatabase& db, QString& error) {
    const bool sqlite = address_.kind == CatalogueAddress::Kind::Sqlite;
    QSqlQuery query(db);
    if (sqlite) {
        // Checked once, when olvod opens it: a damaged file is made anew.
        if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next() || query.value(0).toString() != u"ok") {
            error = query.lastError().isValid() ? sqlError(query.lastError()) : QStringLiteral("its check fails");
            return false;
        }
        // Ends the check's read, which would otherwise still be active when the write transaction
        // begins.
        query.finish();
        // IMMEDIATE takes the write lock now rather than at the first write, so the version read
        // below cannot be overtaken by another process before the steps have run.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            error = sqlError(query.lastError());
            return false;
        }
    } else {
        // The advisory lock taken next lasts until this transaction ends, by commit or rollback. A
        // second olvod starting at the same time waits for it, then reads the version the first
        // one stored and finds no steps left to run.
        if (!db.transaction()) {
            error = sqlError(db.lastError());
            return false;
        }
        // Any number that is the same in every olvod.
        if (!query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(4712039)"))) {
            error = sqlError(query.lastError());
            db.rollback();
            return false;
        }
    }
    // `why` is put together before the rollback runs, so the message is that of the statement that
    // failed.
    auto fail = [&](const QString& why) {
        error = why;
        if (sqlite) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        else db.rollback();
        return false;
    };
    // Not one of the steps, since the version has to be readable before it is known which steps
    // are missing.
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS olvo_schema (version INTEGER NOT NULL)")))
        return fail(sqlError(query.lastError()));
    int version = 0;
    bool hasRow = false;
    if (!query.exec(QStringLiteral("SELECT version FROM olvo_schema"))) return fail(sqlError(query.lastError()));
    // The table holds one row at most. None means a database just made: version 0, so all steps
    // run.
    if (query.next()) {
        version = query.value(0).toInt();
        hasRow = true;
    }
    query.finish();
    // The prefix is a marker for open(), which tells this case from damage by it; the two must be
    // changed together.
    if (version > schemaVersion())
        return fail(QStringLiteral("newer:was made by a newer olvod (schema %1; this one knows %2)").arg(version).arg(schemaVersion()));
    // With 3 steps known and version 1 stored, those at index 1 and 2 run. When the version is
    // current the loop does nothing.
    for (int step = version; step < schemaVersion(); ++step)
        for (const QString& statement : migrations()[static_cast<std::size_t>(step)])
            if (!query.exec(statement)) return fail(sqlError(query.lastError()));
    const QString setVersion = hasRow ? QStringLiteral("UPDATE olvo_schema SET version = %1").arg(schemaVersion())
                                      : QStringLiteral("INSERT INTO olvo_schema (version) VALUES (%1)").arg(schemaVersion());
    if (!query.exec(setVersion)) return fail(sqlError(query.lastError()));
    query.finish();
    if (sqlite) {
        // Sent as a statement because the transaction was begun by one; Qt's own commit() belongs
        // to its transaction().
        if (!query.exec(QStringLiteral("COMMIT"))) return fail(sqlError(query.lastError()));
        return true;
    }
    if (!db.commit()) return fail(sqlError(db.lastError()));
    return true;
}

// Adds the station or brings its entry up to date. longest_us starts at 0 and is deliberately
// absent from the update: resetting it would make recordingsAround() miss recordings already in
// the catalogue that reach into its stretch.
bool Catalogue::putStation(const CataloguedStation& station, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return false;
    Transaction transaction(db, error);
    if (!transaction.opened()) return false;
    // Qt binds a null QString as SQL NULL, which the NOT NULL columns refuse; COALESCE stores an
    // empty text instead. The short name is the key and is bound as it is.
    Statement put(db,
                  QStringLiteral("INSERT INTO stations (station, name, folder, media, host, store, longest_us) "
                                 "VALUES (:station, COALESCE(:name, ''), COALESCE(:folder, ''), COALESCE(:media, ''), COALESCE(:host, ''), COALESCE(:store, ''), 0) "
                                 "ON CONFLICT (station) DO UPDATE SET name = excluded.name, folder = excluded.folder, "
                                 "media = excluded.media, host = excluded.host, store = excluded.store"),
                  error);
    put.bind(QStringLiteral(":station"), station.shortName)
        .bind(QStringLiteral(":name"), station.name)
        .bind(QStringLiteral(":folder"), QString::fromStdString(station.folder.string()))
        .bind(QStringLiteral(":media"), QString::fromStdString(station.media.string()))
        .bind(QStringLiteral(":host"), station.host)
        .bind(QStringLiteral(":store"), station.store);
    return put.run() && transaction.commit(error);
}

// Sorted by short name. A catalogue without stations gives an empty list; nothing is returned only
// on failure, so the two can be told apart.
std::optional<std::vector<CataloguedStation>> Catalogue::stations(QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return std::nullopt;
    Statement list(db, QStringLiteral("SELECT station, name, folder, media, host, store FROM stations ORDER BY station"), error);
    if (!list.run()) return std::nullopt;
    std::vector<CataloguedStation> found;
    while (list.query.next())
        found.push_back({list.query.value(0).toString(), list.query.value(1).toString(),
                         list.query.value(2).toString().toStdString(), list.query.value(3).toString().toStdString(),
                         list.query.value(4).toString(), list.query.value(5).toString()});
    return found;
}

// Writes the rows, removes files and widens the station's longest_us in one transaction: a failure
// at any row leaves the catalogue as it was. The station should be entered with putStation()
// first, since longest_us is kept in its row.
bool Catalogue::putRecordings(const QString& station, const std::vector<CataloguedRecording>& rows,
                              const std::vector<std::string>& removedFiles, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return false;
    Transaction transaction(db, error);
    if (!transaction.opened()) return false;
    // Prepared once and run for each row. A file already known is replaced in all its columns, so
    // a row must be passed complete, with its checksum and store key, or those are overwritten
    // with empty texts.
    Statement put(db,
                  QStringLiteral("INSERT INTO recordings (station, %1) VALUES (:station, :file, :start_us, :end_us, "
                                 ":exact_start, :named_seconds, :seconds, :bytes, :changed, :readable, "
                                 ":writing, COALESCE(:filled, ''), COALESCE(:path, ''), :local, COALESCE(:sha256, ''), COALESCE(:store_key, ''), :uploaded_us) "
                                 "ON CONFLICT (station, file) DO UPDATE SET start_us = excluded.start_us, "
                                 "end_us = excluded.end_us, exact_start = excluded.exact_start, "
                                 "named_seconds = excluded.named_seconds, "
                                 "seconds = excluded.seconds, bytes = excluded.bytes, changed = excluded.changed, "
                                 "readable = excluded.readable, writing = excluded.writing, filled = excluded.filled, "
                                 "path = excluded.path, local = excluded.local, sha256 = excluded.sha256, "
                                 "store_key = excluded.store_key, uploaded_us = excluded.uploaded_us")
                      .arg(QLatin1String(kRecordingColumns)),
                  error);
    std::int64_t longest = 0;
    for (const CataloguedRecording& row : rows) {
        const ArchivedRecording& recording = row.recording;
        // Keeps end_us from lying before start_us, so a length is never negative.
        const std::int64_t end = std::max(recording.endMicros(), recording.startMicros);
        longest = std::max(longest, end - recording.startMicros);
        // The key is the bare file name while :path takes the whole path, so a recording that
        // moves to another folder keeps its row. Two files of the same name in one station would
        // share one.
        put.bind(QStringLiteral(":station"), station)
            .bind(QStringLiteral(":file"), QString::fromStdString(recording.file.filename().string()))
            .bind(QStringLiteral(":start_us"), qlonglong(recording.startMicros))
            .bind(QStringLiteral(":end_us"), qlonglong(end))
            .bind(QStringLiteral(":exact_start"), recording.exactStart ? 1 : 0)
            .bind(QStringLiteral(":named_seconds"), qlonglong(recording.namedSeconds))
            .bind(QStringLiteral(":seconds"), recording.seconds)
            .bind(QStringLiteral(":bytes"), qlonglong(recording.bytes))
            .bind(QStringLiteral(":changed"), qlonglong(row.changed))
            .bind(QStringLiteral(":readable"), recording.readable ? 1 : 0)
            .bind(QStringLiteral(":writing"), recording.writing ? 1 : 0)
            .bind(QStringLiteral(":filled"), filledText(recording.filled))
            .bind(QStringLiteral(":path"), QString::fromStdString(recording.file.string()))
            .bind(QStringLiteral(":local"), row.local ? 1 : 0)
            .bind(QStringLiteral(":sha256"), QString::fromStdString(row.sha256))
            .bind(QStringLiteral(":store_key"), row.storeKey)
            .bind(QStringLiteral(":uploaded_us"), qlonglong(row.uploadedMicros));
        if (!put.run()) return false;
    }
    // Runs after the rows are put: a file in both lists ends up removed. The names must be bare
    // file names, as stored in `file`; a path matches nothing, which is not an error.
    Statement remove(db, QStringLiteral("DELETE FROM recordings WHERE station = :station AND file = :file"), error);
    for (const std::string& file : removedFiles) {
        remove.bind(QStringLiteral(":station"), station).bind(QStringLiteral(":file"), QString::fromStdString(file));
        if (!remove.run()) return false;
    }
    // longest_us only ever grows. After the longest recording is removed it is larger than needed,
    // which makes recordingsAround() read some rows more but never miss one. Committed with the
    // rows, it is never too small for what a reader sees.
    if (longest > 0) {
        Statement widen(db, QStringLiteral("UPDATE stations SET longest_us = :longest WHERE station = :station AND longest_us < :longest"), error);
        widen.bind(QStringLiteral(":longest"), qlonglong(longest)).bind(QStringLiteral(":station"), station);
        if (!widen.run()) return false;
    }
    return transaction.commit(error);
}

// Sorted by start. A station without recordings, or one not known, gives an empty list.
std::optional<std::vector<CataloguedRecording>> Catalogue::allRecordings(const QString& station, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return std::nullopt;
    Statement list(db, QStringLiteral("SELECT %1 FROM recordings WHERE station = :station ORDER BY start_us").arg(QLatin1String(kRecordingColumns)), error);
    list.bind(QStringLiteral(":station"), station);
    if (!list.run()) return std::nullopt;
    std::vector<CataloguedRecording> rows;
    while (list.query.next()) rows.push_back(rowOf(list.query));
    return rows;
}

// Returns the recordings that overlap [from, to), with one neighbour on each side: the last to
// start among those over by `from`, and the first to start at or after `to`. Either is absent when
// there is none. The result is sorted by start.
std::optional<std::vector<CataloguedRecording>> Catalogue::recordingsAround(const QString& station, std::int64_t fromMicros,
                                                                            std::int64_t toMicros, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return std::nullopt;
    // One snapshot for the three reads.
    Transaction transaction(db);
    // No recording is longer than the station's longest: the overlapping ones
    // start within that much before `from`, so the index bounds the read.
    Statement longest(db, QStringLiteral("SELECT longest_us FROM stations WHERE station = :station"), error);
    longest.bind(QStringLiteral(":station"), station);
    if (!longest.run()) return std::nullopt;
    // A station without a row gives 0, which finds only recordings that start at `from` or later,
    // besides the neighbours.
    const std::int64_t reach = longest.query.next() ? longest.query.value(0).toLongLong() : 0;
    const QString columns = QLatin1String(kRecordingColumns);
    Statement before(db, QStringLiteral("SELECT %1 FROM recordings WHERE station = :station AND start_us < :from "
                                        "ORDER BY start_us DESC LIMIT 1").arg(columns), error);
    // The last recording to start before the reach of the next query. It is the left neighbour
    // only if nothing read there also ends by `from`, which is settled below.
    before.bind(QStringLiteral(":station"), station).bind(QStringLiteral(":from"), qlonglong(fromMicros - reach));
    if (!before.run()) return std::nullopt;
    std::vector<CataloguedRecording> rows;
    if (before.query.next()) rows.push_back(rowOf(before.query));
    Statement within(db, QStringLiteral("SELECT %1 FROM recordings WHERE station = :station AND start_us >= :earliest "
                                        "AND start_us < :to ORDER BY start_us").arg(columns), error);
    // With a longest recording of one hour and `from` at 10:00, this reads starts from 09:00 on:
    // whatever started earlier had ended by 10:00.
    within.bind(QStringLiteral(":station"), station)
        .bind(QStringLiteral(":earliest"), qlonglong(fromMicros - reach))
        .bind(QStringLiteral(":to"), qlonglong(toMicros));
    if (!within.run()) return std::nullopt;
    while (within.query.next()) rows.push_back(rowOf(within.query));
    Statement after(db, QStringLiteral("SELECT %1 FROM recordings WHERE station = :station AND start_us >= :to "
                                       "ORDER BY start_us LIMIT 1").arg(columns), error);
    after.bind(QStringLiteral(":station"), station).bind(QStringLiteral(":to"), qlonglong(toMicros));
    if (!after.run()) return std::nullopt;
    if (after.query.next()) rows.push_back(rowOf(after.query));
    // Of those that end before `from`, only the last to start is a
    // neighbour; the others that overlap are part of the stretch.
    std::sort(rows.begin(), rows.end(), [](const CataloguedRecording& a, const CataloguedRecording& b) {
        return a.recording.startMicros < b.recording.startMicros;
    });
    std::optional<std::size_t> lastBefore;
    // The rows are sorted, so the last match wins. For 10:00 to 11:00, with recordings
    // 08:30-08:50, 09:00-09:30 and 09:30-10:00, the third is the neighbour and the first two are
    // dropped.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].recording.startMicros < fromMicros && rows[i].recording.endMicros() <= fromMicros) lastBefore = i;
    std::vector<CataloguedRecording> kept;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ArchivedRecording& recording = rows[i].recording;
        // Touching is not overlapping: a recording that ends exactly at `from` counts as before
        // the stretch, one that starts exactly at `to` as after it.
        const bool overlaps = recording.startMicros < toMicros && recording.endMicros() > fromMicros;
        // The last condition keeps the single row of the `after` query, since the others all start
        // before `to`. An empty lastBefore equals no index.
        if (overlaps || lastBefore == i || recording.startMicros >= toMicros) kept.push_back(std::move(rows[i]));
    }
    return kept;
}

// A gap is known by its station, start and cause. Reported again with another end, it has its
// row's end moved rather than a second row added, so a gap still growing can be put repeatedly.
bool Catalogue::putGaps(const QString& station, const std::vector<CataloguedGap>& gaps, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return false;
    Transaction transaction(db);
    Statement put(db, QStringLiteral("INSERT INTO gaps (station, from_us, to_us, cause) VALUES (:station, :from, :to, COALESCE(:cause, '')) "
                                     "ON CONFLICT (station, from_us, cause) DO UPDATE SET to_us = excluded.to_us"),
                  error);
    for (const CataloguedGap& gap : gaps) {
        put.bind(QStringLiteral(":station"), station)
            .bind(QStringLiteral(":from"), qlonglong(gap.fromMicros))
            .bind(QStringLiteral(":to"), qlonglong(gap.toMicros))
            .bind(QStringLiteral(":cause"), QString::fromStdString(gap.cause));
        if (!put.run()) return false;
    }
    return transaction.commit(error);
}

// Lists gaps that share time with the stretch, whole and not cut to it. For 100 to 200, a gap from
// 50 to 101 is listed, one from 50 to 100 or from 200 on is not.
std::optional<std::vector<CataloguedGap>> Catalogue::gapsBetween(const QString& station, std::int64_t fromMicros,
                                                                 std::int64_t toMicros, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return std::nullopt;
    Statement list(db, QStringLiteral("SELECT from_us, to_us, cause FROM gaps WHERE station = :station AND from_us < :to "
                                      "AND to_us > :from ORDER BY from_us"), error);
    list.bind(QStringLiteral(":station"), station).bind(QStringLiteral(":from"), qlonglong(fromMicros)).bind(QStringLiteral(":to"), qlonglong(toMicros));
    if (!list.run()) return std::nullopt;
    std::vector<CataloguedGap> gaps;
    while (list.query.next())
        gaps.push_back({list.query.value(0).toLongLong(), list.query.value(1).toLongLong(), list.query.value(2).toString().toStdString()});
    return gaps;
}

// Raising adds a row with no clearing time; clearing sets `atMicros` on the rows of that alarm
// still open. Clearing an alarm that is not open changes nothing and still succeeds. Raising it
// twice at the same microsecond keeps the first row and its text.
bool Catalogue::noteAlarm(const QString& station, const QString& alarm, bool raised, const QString& text,
                          std::int64_t atMicros, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return false;
    Transaction transaction(db);
    Statement note(db,
                   raised ? QStringLiteral("INSERT INTO alarms (station, alarm, raised_us, cleared_us, text) "
                                           "VALUES (:station, :alarm, :at, NULL, COALESCE(:text, '')) ON CONFLICT DO NOTHING")
                          : QStringLiteral("UPDATE alarms SET cleared_us = :at WHERE station = :station AND alarm = :alarm "
                                           "AND cleared_us IS NULL"),
                   error);
    note.bind(QStringLiteral(":station"), station).bind(QStringLiteral(":alarm"), alarm).bind(QStringLiteral(":at"), qlonglong(atMicros));
    // Only a raised alarm stores its text; what is passed with a clearing is not written.
    if (raised) note.bind(QStringLiteral(":text"), text);
    return note.run() && transaction.commit(error);
}

// The station's whole alarm history, the oldest raised first.
std::optional<std::vector<Catalogue::AlarmRow>> Catalogue::alarms(const QString& station, QString& error) {
    const ForgetOnFailure forget{this, error};
    QSqlDatabase db = connection(error);
    if (!error.isEmpty()) return std::nullopt;
    Statement list(db, QStringLiteral("SELECT alarm, text, raised_us, cleared_us FROM alarms WHERE station = :station ORDER BY raised_us"), error);
    list.bind(QStringLiteral(":station"), station);
    if (!list.run()) return std::nullopt;
    std::vector<AlarmRow> rows;
    while (list.query.next()) {
        AlarmRow row{list.query.value(0).toString(), list.query.value(1).toString(), list.query.value(2).toLongLong(), std::nullopt};
        // NULL means still raised and is left as nothing; read as a number it would become 0, a
        // clearing time in 1970.
        if (!list.query.value(3).isNull()) row.clearedMicros = list.query.value(3).toLongLong();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace olvo::service
