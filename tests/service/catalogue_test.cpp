// The archive's catalogue on real databases: SQLite files in a temporary
// folder (made, damaged, of a newer program) and a real PostgreSQL server
// started for this program, written by several olvods at once and restarted
// under a writer; and a station's day read from the catalogue and the day's
// files, against the file index reading every file.

#include "service/archive_reader.h"
#include "service/catalogue.h"
#include "tests/service/archive_fixture.h"
#include "tests/service/store_services.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <thread>

namespace olvo::test {
namespace {

using service::ArchivedRecording;
using service::Catalogue;
using service::CatalogueAddress;
using service::CataloguedRecording;

// One PostgreSQL for the whole program.
TestPostgres* postgres = nullptr;

class PostgresEnvironment : public ::testing::Environment {
public:
    void SetUp() override { postgres = new TestPostgres(); }
    void TearDown() override {
        delete postgres;
        postgres = nullptr;
    }
};
const auto* const kPostgres = ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

CatalogueAddress sqliteAt(const std::filesystem::path& file) {
    QString error;
    auto address = service::parseCatalogueAddress(QStringLiteral("sqlite:") + QString::fromStdString(file.string()), {}, error);
    EXPECT_TRUE(address) << error.toStdString();
    return *address;
}

CatalogueAddress postgresAddress() {
    QString error;
    auto address = service::parseCatalogueAddress(QString::fromStdString(postgres->url()), {}, error);
    EXPECT_TRUE(address) << error.toStdString();
    return *address;
}

// A row of a recording of `seconds` from `start`, as the recorder writes it.
CataloguedRecording rowAt(const QDateTime& start, double seconds, const std::string& name) {
    CataloguedRecording row;
    row.recording.file = std::filesystem::path("/srv/olvo/Media") / name;
    row.recording.start = start;
    row.recording.startMicros = start.toMSecsSinceEpoch() * 1000;
    row.recording.exactStart = true;
    row.recording.seconds = seconds;
    row.recording.bytes = 1000;
    row.recording.namedSeconds = static_cast<qint64>(seconds);
    row.sha256 = std::string(64, 'a');
    return row;
}

std::vector<std::string> namesOf(const std::vector<CataloguedRecording>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.recording.file.filename().string());
    return names;
}

TEST(CatalogueTest, ParsesItsAddressesAndRefusesOthers) {
    QString error;
    const auto sqlite = service::parseCatalogueAddress(QStringLiteral("sqlite:olvo.db"), "/etc/olvo", error);
    ASSERT_TRUE(sqlite);
    EXPECT_EQ(sqlite->file, std::filesystem::path("/etc/olvo/olvo.db"));
    const auto pg = service::parseCatalogueAddress(QStringLiteral("postgresql://olvo:titok@db.example:6543/archive"), {}, error);
    ASSERT_TRUE(pg);
    EXPECT_EQ(pg->port, 6543);
    EXPECT_EQ(pg->password, QStringLiteral("titok"));
    // Said without its password.
    EXPECT_EQ(pg->text(), QStringLiteral("postgresql://olvo@db.example:6543/archive"));
    for (const char* bad : {"mysql://x/y", "sqlite:", "postgresql://host", "postgresql:///db", "/var/olvo.db"}) {
        error.clear();
        EXPECT_FALSE(service::parseCatalogueAddress(QString::fromLatin1(bad), {}, error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

// A day's query returns the recordings that sound in it, the one across its
// midnight included, and one neighbour on each side: none of the others.
TEST(CatalogueTest, ADayIsTheRecordingsOverlappingItAndItsTwoNeighbours) {
    coreApplication();
    TempDir dir;
    QString said;
    Catalogue catalogue(sqliteAt(dir / "catalogue.db"), said);
    EXPECT_TRUE(catalogue.madeNow());
    EXPECT_NE(said.indexOf(QStringLiteral("missing")), -1) << said.toStdString();
    QString error;
    ASSERT_TRUE(catalogue.putStation({QStringLiteral("r1"), QStringLiteral("Rádió 1"), "/srv/olvo", "/srv/olvo/Media",
                                      QStringLiteral("host"), QString()},
                                     error))
        << error.toStdString();
    const QDate day(2026, 3, 14);
    std::vector<CataloguedRecording> rows;
    // Hourly files over five days, and one 90-minute file across the day's
    // start (23:30 the day before).
    for (int d = -2; d <= 2; ++d)
        for (int h = 0; h < 24; ++h) {
            if (d == -1 && h == 23) continue;
            const QDateTime start(day.addDays(d), QTime(h, 0));
            rows.push_back(rowAt(start, 3600, "r1-" + start.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + "-010000-R64.wmv"));
        }
    rows.push_back(rowAt(QDateTime(day.addDays(-1), QTime(23, 30)), 5400, "r1-cross.wmv"));
    ASSERT_TRUE(catalogue.putRecordings(QStringLiteral("r1"), rows, {}, error)) << error.toStdString();

    const std::int64_t from = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch() * 1000;
    const std::int64_t to = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch() * 1000;
    const auto around = catalogue.recordingsAround(QStringLiteral("r1"), from, to, error);
    ASSERT_TRUE(around) << error.toStdString();
    const std::vector<std::string> names = namesOf(*around);
    ASSERT_EQ(names.size(), 27u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "r1-" + day.addDays(-1).toString("yyyyMMdd").toStdString() + "-220000-010000-R64.wmv");
    EXPECT_EQ(names[1], "r1-cross.wmv");
    EXPECT_EQ(names[2], "r1-" + day.toString("yyyyMMdd").toStdString() + "-000000-010000-R64.wmv");
    EXPECT_EQ(names.back(), "r1-" + day.addDays(1).toString("yyyyMMdd").toStdString() + "-000000-010000-R64.wmv");
    // What was written comes back as written.
    const auto& cross = (*around)[1];
    EXPECT_EQ(cross.recording.seconds, 5400);
    EXPECT_EQ(cross.sha256, std::string(64, 'a'));
    EXPECT_TRUE(cross.recording.exactStart);

    // A removal and a changed row in one transaction.
    rows[30].recording.seconds = 1800;
    ASSERT_TRUE(catalogue.putRecordings(QStringLiteral("r1"), {rows[30]}, {"r1-cross.wmv"}, error));
    const auto after = catalogue.recordingsAround(QStringLiteral("r1"), from, to, error);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), 26u);
    const auto all = catalogue.allRecordings(QStringLiteral("r1"), error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), rows.size() - 1);
}

TEST(CatalogueTest, ADamagedSqliteFileIsKeptAsideAndMadeAnewAndANewerOneIsRefused) {
    coreApplication();
    TempDir dir;
    const auto file = dir / "catalogue.db";
    writeFileBytes(file, std::string(8192, 'x'));
    QString said;
    {
        Catalogue catalogue(sqliteAt(file), said);
        EXPECT_TRUE(catalogue.madeNow());
        QString error;
        EXPECT_TRUE(catalogue.putStation({QStringLiteral("r1"), QStringLiteral("R"), "/a", "/a/Media", QStringLiteral("h"), {}}, error))
            << error.toStdString();
    }
    EXPECT_NE(said.indexOf(QStringLiteral("damaged")), -1) << said.toStdString();
    std::string aside;
    for (const std::string& name : listFolder(dir.path()))
        if (name.starts_with("catalogue.db.damaged-")) aside = name;
    ASSERT_FALSE(aside.empty()) << ::testing::PrintToString(listFolder(dir.path()));
    EXPECT_EQ(readFileBytes(dir / aside), std::string(8192, 'x'));  // kept whole, never deleted

    // Opened again: nothing to say, the station is there.
    {
        QString again;
        Catalogue catalogue(sqliteAt(file), again);
        EXPECT_FALSE(catalogue.madeNow());
        EXPECT_TRUE(again.isEmpty()) << again.toStdString();
        QString error;
        const auto stations = catalogue.stations(error);
        ASSERT_TRUE(stations);
        ASSERT_EQ(stations->size(), 1u);
    }
    // A catalogue of a newer olvod is neither used nor put aside.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        db.setDatabaseName(QString::fromStdString(file.string()));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("UPDATE olvo_schema SET version = 99"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    QString refused;
    EXPECT_THROW(Catalogue(sqliteAt(file), refused), std::runtime_error);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// Olvods of a group start together against one PostgreSQL: one migrates, the
// others wait for it; each writes its station's rows in its transactions.
TEST(CatalogueTest, SeveralOlvodsMigrateAndWriteOnePostgresqlAtOnce) {
    ASSERT_FALSE(postgres->url().empty()) << postgres->failure();
    coreApplication();
    constexpr int kOlvods = 4, kRows = 40;
    std::vector<std::thread> olvods;
    std::atomic<int> failures{0};
    for (int n = 0; n < kOlvods; ++n)
        olvods.emplace_back([n, &failures] {
            QString said, error;
            Catalogue catalogue(postgresAddress(), said);
            const QString station = QStringLiteral("s%1").arg(n);
            if (!catalogue.putStation({station, station, "/f", "/f/Media", QStringLiteral("host%1").arg(n), {}}, error)) ++failures;
            for (int i = 0; i < kRows; ++i) {
                const QDateTime start(QDate(2026, 5, 1), QTime(0, 0).addSecs(i * 60));
                if (!catalogue.putRecordings(station, {rowAt(start, 60, "f" + std::to_string(i) + ".wmv")}, {}, error)) ++failures;
            }
        });
    for (auto& olvod : olvods) olvod.join();
    EXPECT_EQ(failures, 0);
    QString said, error;
    Catalogue catalogue(postgresAddress(), said);
    const auto stations = catalogue.stations(error);
    ASSERT_TRUE(stations) << error.toStdString();
    EXPECT_EQ(stations->size(), static_cast<std::size_t>(kOlvods));
    for (int n = 0; n < kOlvods; ++n) {
        const auto rows = catalogue.allRecordings(QStringLiteral("s%1").arg(n), error);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->size(), static_cast<std::size_t>(kRows));
    }
}

// The server restarted under a writer: the writes while it is away fail
// (and say so), the same catalogue writes again once it is back.
TEST(CatalogueTest, APostgresqlRestartedUnderAWriterIsWrittenAgainOnceBack) {
    ASSERT_FALSE(postgres->url().empty()) << postgres->failure();
    coreApplication();
    QString said, error;
    Catalogue catalogue(postgresAddress(), said);
    ASSERT_TRUE(catalogue.putStation({QStringLiteral("restart"), QStringLiteral("R"), "/f", "/f/Media", QStringLiteral("h"), {}}, error));
    const QDateTime start(QDate(2026, 6, 1), QTime(10, 0));
    ASSERT_TRUE(catalogue.putRecordings(QStringLiteral("restart"), {rowAt(start, 60, "a.wmv")}, {}, error)) << error.toStdString();
    ASSERT_TRUE(postgres->pause());
    error.clear();
    EXPECT_FALSE(catalogue.putRecordings(QStringLiteral("restart"), {rowAt(start.addSecs(60), 60, "b.wmv")}, {}, error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(postgres->resume());
    error.clear();
    EXPECT_TRUE(catalogue.putRecordings(QStringLiteral("restart"), {rowAt(start.addSecs(60), 60, "b.wmv")}, {}, error))
        << error.toStdString();
    const auto rows = catalogue.allRecordings(QStringLiteral("restart"), error);
    ASSERT_TRUE(rows);
    EXPECT_EQ(namesOf(*rows), (std::vector<std::string>{"a.wmv", "b.wmv"}));
}

// The day from the catalogue and the day's files is the day the file index
// gives from every file; a file changed since its row was written is read
// again, one deleted is gone, whatever the catalogue still says.
TEST(CatalogueTest, ADayFromTheCatalogueIsTheDayOfTheFiles) {
    coreApplication();
    TempDir dir;
    const auto media = dir / "Media";
    const QDate day = QDate::currentDate().addDays(-3);
    std::vector<std::filesystem::path> files;
    files.push_back(makeArchiveRecording(media, "r1", QDateTime(day.addDays(-1), QTime(23, 59, 57)), 5));
    files.push_back(makeArchiveRecording(media, "r1", QDateTime(day, QTime(0, 0, 2)), 4));
    files.push_back(makeArchiveRecording(media, "r1", QDateTime(day, QTime(12, 0, 0)), 3));
    files.push_back(makeArchiveRecording(media, "r1", QDateTime(day.addDays(2), QTime(8, 0, 0)), 3));
    service::ArchiveIndex index(media, QStringLiteral("r1"));
    QString said, error;
    auto catalogue = std::make_shared<Catalogue>(sqliteAt(dir / "catalogue.db"), said);
    ASSERT_TRUE(catalogue->putStation({QStringLiteral("r1"), QStringLiteral("R"), dir.path(), media, QStringLiteral("h"), {}}, error));
    std::vector<CataloguedRecording> rows;
    for (const ArchivedRecording& recording : index.recordings()) {
        CataloguedRecording row;
        row.recording = recording;
        row.changed = static_cast<std::int64_t>(std::filesystem::last_write_time(recording.file).time_since_epoch().count());
        rows.push_back(row);
    }
    ASSERT_TRUE(catalogue->putRecordings(QStringLiteral("r1"), rows, {}, error)) << error.toStdString();

    const auto same = [](const service::ArchiveDay& a, const service::ArchiveDay& b) {
        EXPECT_EQ(a.recordings.size(), b.recordings.size());
        for (std::size_t i = 0; i < std::min(a.recordings.size(), b.recordings.size()); ++i) {
            EXPECT_EQ(a.recordings[i].file, b.recordings[i].file);
            EXPECT_EQ(a.recordings[i].startMicros, b.recordings[i].startMicros);
            EXPECT_DOUBLE_EQ(a.recordings[i].seconds, b.recordings[i].seconds);
            EXPECT_EQ(a.recordings[i].bytes, b.recordings[i].bytes);
        }
        ASSERT_EQ(a.gaps.size(), b.gaps.size());
        for (std::size_t i = 0; i < a.gaps.size(); ++i) {
            EXPECT_EQ(a.gaps[i].from, b.gaps[i].from);
            EXPECT_EQ(a.gaps[i].to, b.gaps[i].to);
            EXPECT_EQ(a.gaps[i].cause, b.gaps[i].cause);
        }
    };
    const QDateTime now = QDateTime::currentDateTime();
    service::LocalArchiveReader reader(media, QStringLiteral("r1"), catalogue);
    for (const QDate& asked : {day.addDays(-1), day, day.addDays(1), day.addDays(2)}) {
        SCOPED_TRACE(asked.toString(Qt::ISODate).toStdString());
        same(reader.day(asked, now, {}), index.day(asked, now));
    }
    // The day's files hold 3 recordings (one from the day before).
    EXPECT_EQ(reader.day(day, now, {}).recordings.size(), 3u);

    // Changed under the catalogue's row: longer now. Deleted: gone.
    std::filesystem::remove(files[2]);
    makeArchiveRecording(media, "r1", QDateTime(day, QTime(12, 0, 0)), 6, 3);
    std::filesystem::remove(files[1]);
    const service::ArchiveDay changed = reader.day(day, now, {});
    ASSERT_EQ(changed.recordings.size(), 2u);
    EXPECT_NEAR(changed.recordings[1].seconds, 6.0, 0.1);
    same(changed, index.day(day, now));
}

}  // namespace
}  // namespace olvo::test
