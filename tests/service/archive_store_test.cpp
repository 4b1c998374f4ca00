// One archive for many recorders, with real parts only: an S3 store (Ceph's
// RADOS Gateway on a one-node cluster) and a PostgreSQL server started for
// this program, real olvods recording 10 s files from the test sound server,
// an archive front serving them over real HTTP. The store is stopped under
// an uploading recorder, a recorder is killed mid-upload, the catalogue's
// server is restarted under writing recorders, and a recorder's files are
// deleted before its station is clipped from the front.

#include "platform/evidence/manifest.h"
#include "service/catalogue.h"
#include "service/s3_client.h"
#include "service/store_uploader.h"
#include "tests/platform/audio_test_device.h"
#include "tests/service/olvod_process.h"
#include "tests/service/store_services.h"
#include "tests/support/process.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <fstream>
#include <random>
#include <thread>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

const std::string kBin = OLVO_BIN_DIR;
constexpr const char* kBucket = "olvo-test";

TestS3* store = nullptr;
TestPostgres* postgres = nullptr;

class StoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        store = new TestS3();
        postgres = new TestPostgres();
    }
    void TearDown() override {
        delete store;
        delete postgres;
        store = nullptr;
        postgres = nullptr;
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

service::S3Client storeClient() {
    QString error;
    const auto credentials = service::readS3Credentials(store->credentials(), error);
    EXPECT_TRUE(credentials) << error.toStdString();
    service::S3Settings settings;
    settings.endpoint = QString::fromStdString(store->endpoint());
    settings.credentials = credentials.value_or(service::S3Credentials{});
    settings.bucket = QString::fromLatin1(kBucket);
    return service::S3Client(settings);
}

std::vector<QString> keysUnder(const QString& prefix) {
    std::vector<QString> keys;
    storeClient().list(prefix, keys);
    return keys;
}

bool listed(const QString& key) {
    const auto keys = keysUnder(key);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string sha256Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The whole object, fetched back.
QByteArray objectBytes(const QString& key) {
    auto client = storeClient();
    const auto head = client.head(key);
    if (!head.ok()) return {};
    const auto size = head.headers.at("content-length").toULongLong();
    return client.getRange(key, 0, size).body;
}

// Noise played into the sink: every stretch of the recordings differs.
class NoiseIntoSink {
public:
    explicit NoiseIntoSink(const NullSink& sink) {
        player_.start(QStringLiteral("/usr/bin/pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                       QStringLiteral("--device=") + QString::fromStdString(sink.name()), QStringLiteral("/dev/urandom")});
        player_.waitForStarted();
    }
    ~NoiseIntoSink() {
        player_.kill();
        player_.waitForFinished();
    }

private:
    QProcess player_;
};

// Waits until the clock is a few seconds past a 10 s boundary: a recorder
// started then does not begin with a file shorter than its first sound's delay.
void awayFromABoundary() {
    while (QTime::currentTime().second() % 10 < 2 || QTime::currentTime().second() % 10 > 6) std::this_thread::sleep_for(100ms);
}

std::string configOf(const std::string& station, quint16 port, const std::string& prefix, const std::string& more) {
    return "station = " + station + "\nhttp = 127.0.0.1:" + std::to_string(port) + "\narchive_store = s3://" + kBucket + "/" +
           prefix + "\ns3_endpoint = " + store->endpoint() + "\ns3_credentials_file = " + store->credentials().string() +
           "\nupload_retry_max = 2\n" + more;
}

QJsonObject uploadOf(quint16 port, const QString& station) {
    return httpGet(port, QStringLiteral("/status")).body.value(station).toObject().value("upload").toObject();
}

bool alarmUp(quint16 port, const QString& station, const QString& alarm) {
    for (const QJsonValue value : httpGet(port, QStringLiteral("/status")).body.value(station).toObject().value("alarms").toArray())
        if (value.toObject().value("alarm").toString() == alarm) return true;
    return false;
}

std::vector<std::filesystem::path> recordingsIn(const std::filesystem::path& media) {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : listFolder(media))
        if (name.ends_with(".wmv")) files.push_back(media / name);
    return files;
}

// The SHA-256 each day manifest of the folder seals, by file name.
std::map<std::string, std::string> sealedHashes(const std::filesystem::path& media) {
    std::map<std::string, std::string> sealed;
    for (const std::string& name : listFolder(media)) {
        if (!name.ends_with(".manifest.json")) continue;
        std::string error;
        if (const auto manifest = evidence::parseManifest(readFileBytes(media / name), error))
            for (const auto& entry : manifest->entries)
                if (entry.kind == evidence::ManifestEntry::Kind::File) sealed[entry.file] = entry.sha256;
    }
    return sealed;
}

// GET of a clip into a file: its bytes, or nothing when refused.
QByteArray clipOf(quint16 port, const std::string& station, const QDateTime& from, const QDateTime& to,
                  const std::filesystem::path& file) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/clip?station=" + station + "&from=" +
                            from.toString(Qt::ISODate).toStdString() + "&to=" + to.toString(Qt::ISODate).toStdString() +
                            "&format=wav";
    const ProcessResult got = runProcess({"/usr/bin/curl", "-sf", "-o", file.string(), url});
    if (got.exitStatus != 0) return {};
    return QByteArray::fromStdString(readFileBytes(file));
}

TEST(S3ClientTest, PutsWholeAndInPartsTheStoreChecksEveryBodyAndRangesComeBack) {
    ASSERT_FALSE(store->endpoint().empty()) << store->failure();
    TempDir dir;
    auto client = storeClient();
    ASSERT_TRUE(client.makeBucket().ok());
    std::mt19937 random(7);
    std::string bytes(12 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const auto file = dir / "big.bin";
    writeFileBytes(file, bytes);
    const auto whole = service::digestsOf(file, 0, bytes.size());
    ASSERT_TRUE(whole);

    // A body that is not what its hash says is refused by the store, and
    // leaves nothing behind.
    const auto refused = client.putFile(QStringLiteral("c/bad.bin"), file, 0, 1000, whole->sha256);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.failure.indexOf(QStringLiteral("XAmzContentSHA256Mismatch")), -1) << refused.failure.toStdString();
    EXPECT_FALSE(listed(QStringLiteral("c/bad.bin")));

    const auto first = service::digestsOf(file, 0, 1000);
    const auto put = client.putFile(QStringLiteral("c/small.bin"), file, 0, 1000, first->sha256,
                                    {{QStringLiteral("sha256"), QString::fromStdString(first->sha256)}});
    ASSERT_TRUE(put.ok()) << put.failure.toStdString();
    EXPECT_EQ(put.etag(), first->md5.toHex());
    const auto head = client.head(QStringLiteral("c/small.bin"));
    EXPECT_EQ(head.headers.at("x-amz-meta-sha256").toStdString(), first->sha256);

    // In two parts: listed only once completed.
    QString uploadId;
    ASSERT_TRUE(client.startMultipart(QStringLiteral("c/parts.bin"), {}, uploadId).ok());
    const std::uint64_t partSize = 5 << 20;
    std::vector<QByteArray> etags;
    for (std::uint64_t offset = 0; offset < bytes.size(); offset += partSize) {
        const std::uint64_t length = std::min<std::uint64_t>(partSize, bytes.size() - offset);
        const auto part = service::digestsOf(file, offset, length);
        const auto sent = client.putFile(QStringLiteral("c/parts.bin"), file, offset, length, part->sha256, {},
                                         static_cast<int>(etags.size() + 1), uploadId);
        ASSERT_TRUE(sent.ok()) << sent.failure.toStdString();
        etags.push_back(sent.etag());
        EXPECT_FALSE(listed(QStringLiteral("c/parts.bin")));
    }
    ASSERT_TRUE(client.completeMultipart(QStringLiteral("c/parts.bin"), uploadId, etags).ok());
    EXPECT_TRUE(listed(QStringLiteral("c/parts.bin")));
    const auto range = client.getRange(QStringLiteral("c/parts.bin"), (5 << 20) - 10, 20);
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(range.body.toStdString(), bytes.substr((5 << 20) - 10, 20));
    EXPECT_EQ(sha256Of(objectBytes(QStringLiteral("c/parts.bin"))), whole->sha256);
}

// The store goes away under an uploading recorder: the recording goes on,
// the queue grows and raises upload_behind; once the store is back the queue
// drains, the alarm clears, and every sealed file is in the store as sealed.
TEST(ArchiveStoreTest, TheStoreStoppedMidUploadLetsTheRecordingGoOnAndTheQueueDrains) {
    ASSERT_FALSE(store->endpoint().empty()) << store->failure();
    ASSERT_TRUE(soundServerRuns());
    TempDir dir;
    NullSink sink("olvod_store_outage", "Olvod_Store_Outage");
    NoiseIntoSink noise(sink);
    std::this_thread::sleep_for(2500ms);
    const auto station = dir / "kies";
    makeStation(station, "Kiesés Rádió", "kies", sink.card(), "continuous = on\ncontinuous_period = 10\n");
    const quint16 port = freePort();
    writeFileBytes(dir / "olvod.conf", configOf(station.string(), port, "outage", "upload_behind = 4\n"));
    awayFromABoundary();
    Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
    const auto media = station / "Media";
    ASSERT_TRUE(waitFor([&] { return uploadOf(port, "kies").value("uploaded").toInt() >= 1; }, 60s)) << olvod.output();
    EXPECT_EQ(uploadOf(port, "kies").value("store").toString(), QStringLiteral("s3://olvo-test/outage"));

    ASSERT_TRUE(store->stopGateway());
    // Back for the tests after this one whatever becomes of this one.
    bool gatewayStarted = false;
    struct GatewayBack {
        bool& started;
        ~GatewayBack() {
            if (!started) store->startGateway();
        }
    } gatewayBack{gatewayStarted};
    // Settings read again meanwhile: the uploads go on from the same queue.
    olvod.signal(SIGHUP);
    const std::size_t before = recordingsIn(media).size();
    ASSERT_TRUE(waitFor([&] { return alarmUp(port, "kies", "upload_behind"); }, 40s)) << olvod.output();
    EXPECT_GE(uploadOf(port, "kies").value("waiting").toInt(), 1);
    EXPECT_FALSE(uploadOf(port, "kies").value("last_error").toString().isEmpty());
    const HttpAnswer health = httpGet(port, QStringLiteral("/health"));
    EXPECT_EQ(health.code, 503);
    // Recording goes on meanwhile, and its files wait.
    EXPECT_TRUE(waitFor([&] { return recordingsIn(media).size() > before + 1; }, 30s));
    EXPECT_TRUE(waitFor([&] { return uploadOf(port, "kies").value("waiting").toInt() >= 2; }, 20s));
    EXPECT_TRUE(httpGet(port, QStringLiteral("/status")).body.value("kies").toObject().value("recording").toBool());

    // Every file sealed by the time the store is back goes up as sealed,
    // its subtitles beside it, the day's manifest and signature too.
    // (A file is sealed a moment after its switch, off the station's thread.)
    std::map<std::string, std::string> sealed;
    ASSERT_TRUE(waitFor([&] { return (sealed = sealedHashes(media)).size() >= 2u; }, 20s)) << sealed.size();
    gatewayStarted = true;
    ASSERT_TRUE(store->startGateway());
    ASSERT_TRUE(waitFor([&] { return !alarmUp(port, "kies", "upload_behind"); }, 60s)) << olvod.output();
    int checked = 0;
    for (const auto& [name, sha] : sealed) {
        const QString key = QStringLiteral("outage/kies/") + QString::fromStdString(name);
        const QString sub = QString(key).replace(QStringLiteral(".wmv"), QStringLiteral(".sub"));
        EXPECT_TRUE(waitFor([&] { return listed(key) && listed(sub); }, 30s)) << name << olvod.output();
        EXPECT_EQ(sha256Of(objectBytes(key)), sha) << name;
        ++checked;
    }
    const std::string day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
    EXPECT_TRUE(listed(QString::fromStdString("outage/kies/kies-" + day + ".manifest.json")));
    EXPECT_NE(olvod.output().find("not uploaded to s3://olvo-test/outage yet"), std::string::npos);
    EXPECT_EQ(olvod.output().find(readFileBytes(store->credentials()).substr(0, 10)), std::string::npos);  // never logged
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();

    // The catalogue beside the config: the alarm raised and cleared, every
    // finished file with its sealed SHA-256 and its store copy.
    QString said, error;
    service::Catalogue catalogue(*service::parseCatalogueAddress(QStringLiteral("sqlite:olvo-catalogue.db"), dir.path(), error), said);
    const auto alarms = catalogue.alarms(QStringLiteral("kies"), error);
    ASSERT_TRUE(alarms) << error.toStdString();
    const auto behind = std::find_if(alarms->begin(), alarms->end(), [](const auto& row) { return row.alarm == u"upload_behind"; });
    ASSERT_NE(behind, alarms->end());
    EXPECT_TRUE(behind->clearedMicros.has_value());
    const auto rows = catalogue.allRecordings(QStringLiteral("kies"), error);
    ASSERT_TRUE(rows) << error.toStdString();
    const auto sealedNow = sealedHashes(media);
    int catalogued = 0;
    for (const auto& row : *rows) {
        const std::string name = row.recording.file.filename().string();
        if (!sealedNow.count(name) || row.storeKey.isEmpty()) continue;
        EXPECT_EQ(row.sha256, sealedNow.at(name)) << name;
        EXPECT_EQ(row.storeKey, QStringLiteral("outage/kies/") + QString::fromStdString(name));
        EXPECT_GT(row.recording.seconds, 0) << name;
        ++catalogued;
    }
    EXPECT_GE(catalogued, checked - 1);
}

// Killed in the middle of a large file's upload: the store lists nothing of
// it; at the next start the upload goes on from the part it had reached and
// the object is the file.
TEST(ArchiveStoreTest, ARecorderKilledMidUploadResumesAndNoHalfObjectIsListed) {
    ASSERT_FALSE(store->endpoint().empty()) << store->failure();
    ASSERT_TRUE(soundServerRuns());
    TempDir dir;
    NullSink sink("olvod_store_kill", "Olvod_Store_Kill");
    const auto station = dir / "nagy";
    makeStation(station, "Nagy Rádió", "nagy", sink.card(), "");
    // An old recording of 16 MB, made before sealing began: it goes unsealed.
    const auto media = station / "Media";
    std::filesystem::create_directories(media);
    const std::string name = "nagy-" + QDate::currentDate().addDays(-1).toString("yyyyMMdd").toStdString() + "-100000-003000-R64.wmv";
    std::mt19937 random(11);
    std::string bytes(16 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    writeFileBytes(media / name, bytes);
    const timeval old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes((media / name).c_str(), old), 0);
    const quint16 port = freePort();
    writeFileBytes(dir / "olvod.conf", configOf(station.string(), port, "kill", "s3_part_size = 5M\ns3_max_rate = 3M\n"));
    const QString key = QStringLiteral("kill/nagy/") + QString::fromStdString(name);
    const auto queue = station / service::kUploadQueueFile;
    {
        Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(queue) && readFileBytes(queue).find("\"parts\":[\"") != std::string::npos; }, 60s))
            << olvod.output();
        olvod.signal(SIGKILL);
        olvod.finish();
    }
    EXPECT_FALSE(listed(key));
    EXPECT_NE(readFileBytes(queue).find("\"upload_id\":\"2~"), std::string::npos) << readFileBytes(queue);
    Olvod again({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
    ASSERT_TRUE(waitFor([&] { return listed(key); }, 60s)) << again.output();
    EXPECT_NE(again.output().find("the upload goes on from part"), std::string::npos) << again.output();
    EXPECT_EQ(sha256Of(objectBytes(key)), sha256Of(QByteArray::fromStdString(bytes)));
    EXPECT_EQ(again.terminate(), 0) << again.output();
}

// Uploaded copies go from the disk `local_days` after, unless a legal hold
// keeps their day; the store keeps both.
TEST(ArchiveStoreTest, LocalCopiesGoLocalDaysAfterTheirUploadUnlessHeld) {
    ASSERT_FALSE(store->endpoint().empty()) << store->failure();
    ASSERT_TRUE(soundServerRuns());
    TempDir dir;
    NullSink sink("olvod_store_local", "Olvod_Store_Local");
    const QDate held = QDate::currentDate().addDays(-5), kept = QDate::currentDate().addDays(-4);
    const auto station = dir / "helyi";
    makeStation(station, "Helyi Rádió", "helyi", sink.card(),
                "legal_hold = " + held.toString(Qt::ISODate).toStdString() + "\n");
    const auto media = station / "Media";
    std::filesystem::create_directories(media);
    struct Old {
        QDate day;
        bool stays;
    };
    std::vector<std::pair<std::filesystem::path, bool>> files;
    for (const Old& old : {Old{held, true}, Old{kept, false}}) {
        const auto file = media / ("helyi-" + old.day.toString("yyyyMMdd").toStdString() + "-100000-010000-R64.wmv");
        writeFileBytes(file, std::string(100000, static_cast<char>('a' + old.stays)));
        writeFileBytes(std::filesystem::path(file).replace_extension(".sub"), "1\n");
        const timeval then[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
        ::utimes(file.c_str(), then);
        files.emplace_back(file, old.stays);
    }
    const quint16 port = freePort();
    writeFileBytes(dir / "olvod.conf", configOf(station.string(), port, "local", "local_days = 3\n"));
    Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
    for (const auto& [file, stays] : files) {
        const QString key = QStringLiteral("local/helyi/") + QString::fromStdString(file.filename().string());
        EXPECT_TRUE(waitFor([&] { return listed(key); }, 30s)) << olvod.output();
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(file) == stays; }, 10s)) << file << olvod.output();
        const auto sub = std::filesystem::path(file).replace_extension(".sub");
        EXPECT_TRUE(waitFor([&] { return listed(QStringLiteral("local/helyi/") + QString::fromStdString(sub.filename().string())); }, 10s))
            << sub;
        EXPECT_EQ(std::filesystem::exists(sub), stays) << file;
    }
    EXPECT_NE(olvod.output().find("the local copy is deleted, the store keeps it (local_days = 3)"), std::string::npos) << olvod.output();
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();
}

// Two recorders share a PostgreSQL catalogue and a store; its server is
// restarted under them. One recorder is stopped and its files deleted: a
// front serves both stations, the deleted one from the store, each clip the
// same to the byte as its recorder's own.
TEST(ArchiveStoreTest, TwoRecordersAndOneFrontServeEveryStationAfterOneRecordersFilesAreGone) {
    ASSERT_FALSE(store->endpoint().empty()) << store->failure();
    ASSERT_FALSE(postgres->url().empty()) << postgres->failure();
    ASSERT_TRUE(soundServerRuns());
    TempDir dir;
    NullSink sinkA("olvod_group_a", "Olvod_Group_A");
    NullSink sinkB("olvod_group_b", "Olvod_Group_B");
    NoiseIntoSink noiseA(sinkA), noiseB(sinkB);
    std::this_thread::sleep_for(2500ms);
    makeStation(dir / "alfa", "Alfa Rádió", "alfa", sinkA.card(), "continuous = on\ncontinuous_period = 10\n");
    makeStation(dir / "beta", "Béta Rádió", "beta", sinkB.card(), "continuous = on\ncontinuous_period = 10\n");
    const quint16 portA = freePort(), portB = freePort(), portFront = freePort();
    const std::string catalogue = "catalogue = " + postgres->url() + "\n";
    writeFileBytes(dir / "a.conf", configOf((dir / "alfa").string(), portA, "group", catalogue));
    writeFileBytes(dir / "b.conf", configOf((dir / "beta").string(), portB, "group", catalogue));
    awayFromABoundary();
    Olvod recorderA({QStringLiteral("--config"), QString::fromStdString((dir / "a.conf").string())});
    auto recorderB = std::make_unique<Olvod>(QStringList{QStringLiteral("--config"), QString::fromStdString((dir / "b.conf").string())});
    ASSERT_TRUE(waitFor([&] { return uploadOf(portA, "alfa").value("uploaded").toInt() >= 1 && uploadOf(portB, "beta").value("uploaded").toInt() >= 1; }, 60s))
        << recorderA.output() << recorderB->output();

    // The catalogue's server restarted under both: a file finishes meanwhile.
    const std::size_t filesBefore = recordingsIn(dir / "beta" / "Media").size();
    ASSERT_TRUE(postgres->pause());
    ASSERT_TRUE(waitFor([&] { return recordingsIn(dir / "beta" / "Media").size() > filesBefore + 1; }, 30s));
    EXPECT_TRUE(httpGet(portB, QStringLiteral("/status")).body.value("beta").toObject().value("recording").toBool());
    ASSERT_TRUE(postgres->resume());
    ASSERT_TRUE(waitFor([&] { return recorderB->output().find("answers again") != std::string::npos; }, 30s)) << recorderB->output();
    EXPECT_NE(recorderB->output().find("cannot be written"), std::string::npos);

    // A stretch of two files of each, once both are uploaded.
    // (The first upload may have been the station's public key, before any file was finished.)
    ASSERT_TRUE(waitFor([&] { return recordingsIn(dir / "beta" / "Media").size() >= 3u; }, 30s));
    const auto filesB = recordingsIn(dir / "beta" / "Media");
    ASSERT_TRUE(waitFor([&] { return uploadOf(portB, "beta").value("uploaded").toInt() >= 6 && uploadOf(portA, "alfa").value("uploaded").toInt() >= 6; }, 60s))
        << recorderB->output();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime from = now.addSecs(-22), to = now.addSecs(-12);
    const QByteArray ownB = clipOf(portB, "beta", from, to, dir / "own-b.wav");
    const QByteArray ownA = clipOf(portA, "alfa", from, to, dir / "own-a.wav");
    ASSERT_GT(ownB.size(), 10 * 44100 * 4) << recorderB->output();
    ASSERT_GT(ownA.size(), 10 * 44100 * 4);

    ASSERT_EQ(recorderB->terminate(), 0) << recorderB->output();
    recorderB.reset();
    std::filesystem::remove_all(dir / "beta" / "Media");

    writeFileBytes(dir / "front.conf", "http = 127.0.0.1:" + std::to_string(portFront) + "\n" + catalogue +
                                           "s3_endpoint = " + store->endpoint() + "\ns3_credentials_file = " +
                                           store->credentials().string() + "\narchive_cache = " + (dir / "cache").string() + "\n");
    Olvod front({QStringLiteral("--archive-only"), QStringLiteral("--config"), QString::fromStdString((dir / "front.conf").string())});
    ASSERT_TRUE(waitFor([&] { return httpGet(portFront, QStringLiteral("/health")).code == 200; }, 20s)) << front.output();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    for (const char* name : {"alfa", "beta"}) {
        const HttpAnswer day = httpGet(portFront, QStringLiteral("/archive?station=%1&date=%2").arg(QLatin1String(name), today));
        EXPECT_EQ(day.code, 200) << name << front.output();
        EXPECT_GE(day.body.value("recordings").toArray().size(), 3) << name;
    }
    // Every file the catalogue's outage saw finish is listed.
    const HttpAnswer betaDay = httpGet(portFront, QStringLiteral("/archive?station=beta&date=%1").arg(today));
    EXPECT_GE(static_cast<std::size_t>(betaDay.body.value("recordings").toArray().size()), filesB.size());
    EXPECT_EQ(clipOf(portFront, "beta", from, to, dir / "front-b.wav"), ownB) << front.output();
    EXPECT_EQ(clipOf(portFront, "alfa", from, to, dir / "front-a.wav"), ownA) << front.output();
    EXPECT_FALSE(listFolder(dir / "cache" / "beta").empty());       // fetched from the store
    EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "alfa"));  // read where it lies
    EXPECT_EQ(httpGet(portFront, QStringLiteral("/archive?station=nincs&date=%1").arg(today)).code, 404);
    // The evidence of the clip from the front: the manifests as the store
    // holds them, each signature checked with the station's public key.
    const HttpAnswer evidence = httpGet(portFront, QStringLiteral("/evidence?station=beta&from=%1&to=%2")
                                                       .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
    ASSERT_EQ(evidence.code, 200) << front.output();
    EXPECT_GE(evidence.body.value("entries").toArray().size(), 1);
    const QJsonArray manifests = evidence.body.value("manifests").toArray();
    ASSERT_GE(manifests.size(), 1);
    writeFileBytes(dir / "beta.pub.pem", evidence.body.value("public_key").toString().toStdString());
    for (const QJsonValue value : manifests) {
        const QJsonObject manifest = value.toObject();
        const QByteArray bytes = QByteArray::fromBase64(manifest.value("manifest").toString().toLatin1());
        EXPECT_EQ(bytes, objectBytes(QStringLiteral("group/beta/") + manifest.value("name").toString()));
        writeFileBytes(dir / "m.json", bytes.toStdString());
        writeFileBytes(dir / "m.sig", QByteArray::fromBase64(manifest.value("signature").toString().toLatin1()).toStdString());
        const ProcessResult checked = runProcess({"/usr/bin/openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                                                  (dir / "beta.pub.pem").string(), "-rawin", "-in", (dir / "m.json").string(),
                                                  "-sigfile", (dir / "m.sig").string()});
        EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
    }
    EXPECT_EQ(front.terminate(), 0) << front.output();
    EXPECT_EQ(recorderA.terminate(), 0) << recorderA.output();
}

}  // namespace
}  // namespace olvo::test
