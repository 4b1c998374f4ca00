// The seals as a station manager meets them: a real olvod logging 10 s files
// continuously on the test sound server, its clock (libfaketime) crossing a
// midnight three days ago; then olvoctl verify and openssl on the folder as
// it was left, and on copies with a byte flipped, a file deleted, a file
// added, a manifest edited, a signature swapped; then retention removing the
// old files keeps the record whole, and a file cut off by a kill is sealed at
// the next start.

#include "platform/text/text_file.h"
#include "tests/platform/audio_test_device.h"
#include "tests/service/olvod_process.h"
#include "tests/support/process.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFaketimeLibrary = OLVO_FAKETIME_LIBRARY;
const std::string kBin = OLVO_BIN_DIR;

// A steady tone played into the sink for longer than the test takes.
class ToneIntoSink {
public:
    ToneIntoSink(const TempDir& dir, const NullSink& sink) {
        const Signal signal = Signal::tone(180, 16384, 16384, 441);
        writeFileBytes(dir / "tone.raw",
                       std::string(reinterpret_cast<const char*>(signal.samples.data()), signal.samples.size() * 2));
        player_.start(QStringLiteral("/usr/bin/pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                       QStringLiteral("--device=") + QString::fromStdString(sink.name()),
                       QString::fromStdString((dir / "tone.raw").string())});
        player_.waitForStarted();
    }
    ~ToneIntoSink() {
        player_.kill();
        player_.waitForFinished();
    }

private:
    QProcess player_;
};

std::string dayStamp(const QDate& day) { return day.toString(QStringLiteral("yyyyMMdd")).toStdString(); }

std::filesystem::path manifestOf(const std::filesystem::path& station, const QDate& day) {
    return station / "Media" / ("ora-" + dayStamp(day) + ".manifest.json");
}

ProcessResult verify(const std::filesystem::path& station, std::vector<std::string> more = {}) {
    std::vector<std::string> argv{kBin + "/olvoctl", "verify", "--folder", station.string()};
    argv.insert(argv.end(), more.begin(), more.end());
    return runProcess(argv);
}

ProcessResult openssl(const std::filesystem::path& station, const std::filesystem::path& manifest) {
    return runProcess({"/usr/bin/openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                       (station / "olvo-signing.pub.pem").string(), "-rawin", "-in", manifest.string(), "-sigfile",
                       manifest.string() + ".sig"});
}

// The station's recordings in its media folder, by name.
std::vector<std::string> recordingsIn(const std::filesystem::path& station) {
    std::vector<std::string> names;
    for (const std::string& name : listFolder(station / "Media"))
        if (name.size() > 4 && name.ends_with(".wmv")) names.push_back(name);
    return names;
}

int fileEntries(const std::filesystem::path& manifest) {
    if (!std::filesystem::exists(manifest)) return 0;
    const std::string text = readFileBytes(manifest);
    int count = 0;
    for (std::size_t at = text.find("\"kind\":\"file\""); at != std::string::npos; at = text.find("\"kind\":\"file\"", at + 1))
        ++count;
    return count;
}

// A copy of the station folder whose settings name the copy's own media folder.
std::filesystem::path copyStation(const std::filesystem::path& station, const std::filesystem::path& copy) {
    std::filesystem::copy(station, copy, std::filesystem::copy_options::recursive);
    std::vector<std::string> lines;
    text::readTextLines(copy / "olvo.ini", lines);
    lines.resize(6);
    lines[5] = (copy / "Media").string();
    text::writeTextFile(copy / "olvo.ini", lines, text::LineEnd::CrLf);
    return copy;
}

struct Tampering {
    const char* name;
    // Changes the copy; returns the places verify must name.
    std::function<std::vector<std::string>(const std::filesystem::path& station, const QDate& first)> apply;
    bool manifestsStillSigned;  // what openssl says of every manifest afterwards
};

std::string flipByteIn(const std::filesystem::path& file) {
    std::string bytes = readFileBytes(file);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
    writeFileBytes(file, bytes);
    return file.filename().string();
}

const std::vector<Tampering> kTamperings{
    {"ByteFlipped",
     [](const std::filesystem::path& station, const QDate&) {
         return std::vector<std::string>{"changed file: " + flipByteIn(station / "Media" / recordingsIn(station)[1])};
     },
     true},
    {"FileDeleted",
     [](const std::filesystem::path& station, const QDate&) {
         const std::string name = recordingsIn(station)[2];
         std::filesystem::remove(station / "Media" / name);
         return std::vector<std::string>{"missing file: " + name};
     },
     true},
    {"FileAdded",
     [](const std::filesystem::path& station, const QDate& first) {
         const std::string name = "ora-" + dayStamp(first.addDays(1)) + "-120000-000010-R64.wmv";
         std::filesystem::copy_file(station / "Media" / recordingsIn(station)[1], station / "Media" / name);
         return std::vector<std::string>{"file not in any manifest: " + name};
     },
     true},
    {"ManifestEdited",
     [](const std::filesystem::path& station, const QDate& first) {
         const std::filesystem::path manifest = manifestOf(station, first.addDays(1));
         std::string text = readFileBytes(manifest);
         // One more frame than the first file of the day holds.
         const std::size_t at = text.find("\"frames\":") + 9;
         text[at] = text[at] == '9' ? '1' : static_cast<char>(text[at] + 1);
         writeFileBytes(manifest, text);
         const std::string name = manifest.filename().string();
         return std::vector<std::string>{"bad signature: " + name + ".sig", "changed manifest: " + name + " entry"};
     },
     false},
    {"SignatureSwapped",
     [](const std::filesystem::path& station, const QDate& first) {
         const std::string one = manifestOf(station, first).string() + ".sig";
         const std::string two = manifestOf(station, first.addDays(1)).string() + ".sig";
         std::filesystem::rename(one, one + ".x");
         std::filesystem::rename(two, one);
         std::filesystem::rename(one + ".x", two);
         return std::vector<std::string>{"bad signature: " + std::filesystem::path(one).filename().string(),
                                         "bad signature: " + std::filesystem::path(two).filename().string()};
     },
     false},
};

TEST(EvidenceTest, AContinuousStationsSealsHoldAcrossMidnightAndEveryTamperingIsNamed) {
    ASSERT_TRUE(soundServerRuns());
    ASSERT_TRUE(std::filesystem::exists(kFaketimeLibrary)) << "libfaketime is missing: " << kFaketimeLibrary;
    TempDir dir;
    NullSink sink("olvod_evidence", "Olvod_Evidence");
    ToneIntoSink tone(dir, sink);
    std::this_thread::sleep_for(2500ms);  // a new sink captures steadily once played into
    const std::filesystem::path station = dir / "ora";
    makeStation(station, "Bizonyíték Rádió", "ora", sink.card(), "continuous = on\ncontinuous_period = 10\n");

    // Its clock 16 s before a midnight three days ago: a short first file,
    // one to midnight, then the new day's.
    const QDate first = QDate::currentDate().addDays(-3);
    const qint64 shift = QDateTime(first, QTime(23, 59, 44)).toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch();
    const quint16 port = freePort();
    const std::filesystem::path clipFile = dir / "export" / "midnight.wav";
    std::filesystem::create_directories(clipFile.parent_path());
    {
        Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString(station.string())},
                    {{QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kFaketimeLibrary)},
                     {QStringLiteral("FAKETIME"), QString::number(shift)},
                     {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")}});
        ASSERT_TRUE(waitFor([&] { return fileEntries(manifestOf(station, first.addDays(1))) >= 2; }, 60s))
            << olvod.output();
        // A clip across the midnight, with the evidence of the files it was cut from.
        const std::string day1 = first.toString(Qt::ISODate).toStdString();
        const std::string day2 = first.addDays(1).toString(Qt::ISODate).toStdString();
        const ProcessResult clip = runProcess({kBin + "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port), "clip",
                                               "--evidence", "ora", day1 + "T23:59:55", day2 + "T00:00:05",
                                               clipFile.string()});
        EXPECT_EQ(clip.exitStatus, 0) << clip.out << clip.err << olvod.output();
        const HttpAnswer key = httpGet(port, QStringLiteral("/signing-key?station=ora"));
        EXPECT_EQ(key.code, 200);
        // The running service checks its station's folder as olvoctl does, the file being written named as such.
        const ProcessResult served = runProcess({kBin + "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port), "verify",
                                                 "--station", "ora"});
        EXPECT_EQ(served.exitStatus, 0) << served.out << served.err;
        EXPECT_NE(served.out.find("Being written: ora-"), std::string::npos) << served.out;
        EXPECT_TRUE(served.out.ends_with("Whole\n")) << served.out;
        // Refused with a reason: a station it does not run, times that are no times.
        EXPECT_EQ(httpGet(port, QStringLiteral("/evidence?station=nincs&from=2026-01-01T00:00:00&to=2026-01-01T00:01:00")).code, 404);
        EXPECT_EQ(httpGet(port, QStringLiteral("/evidence?station=ora&from=../../etc&to=2026-01-01T00:01:00")).code, 400);
        EXPECT_EQ(httpGet(port, QStringLiteral("/signing-key?station=nincs")).code, 404);
        // Stopping seals and signs the file being written.
        ASSERT_EQ(olvod.terminate(), 0) << olvod.output();
    }
    // The receiver's check, with standard tools: each manifest's signature,
    // and each file the clip was cut from sealed in them with its SHA-256.
    const std::filesystem::path evidence = dir / "export" / "midnight.evidence";
    const std::vector<std::string> received = listFolder(evidence);
    EXPECT_EQ(readFileBytes(evidence / "olvo-signing.pub.pem"), readFileBytes(station / "olvo-signing.pub.pem"));
    int manifestsReceived = 0;
    for (const std::string& name : received) {
        if (!name.ends_with(".manifest.json")) continue;
        ++manifestsReceived;
        const ProcessResult checked = openssl(evidence, evidence / name);
        EXPECT_EQ(checked.exitStatus, 0) << name << checked.out << checked.err;
    }
    EXPECT_EQ(manifestsReceived, 2) << ::testing::PrintToString(received) << readFileBytes(evidence / "entries.json")
                                    << readFileBytes(manifestOf(station, first)) << readFileBytes(manifestOf(station, first.addDays(1)));
    const QJsonObject entries = QJsonDocument::fromJson(QByteArray::fromStdString(readFileBytes(evidence / "entries.json"))).object();
    const QJsonArray sealedFiles = entries.value("entries").toArray();
    EXPECT_GE(sealedFiles.size(), 2);
    for (const QJsonValue value : sealedFiles) {
        const QJsonObject entry = value.toObject();
        const std::string file = entry.value("file").toString().toStdString();
        const ProcessResult sum = runProcess({"/usr/bin/sha256sum", (station / "Media" / file).string()});
        EXPECT_EQ(sum.out.substr(0, 64), entry.value("sha256").toString().toStdString()) << file;
        const std::string manifest = readFileBytes(evidence / entry.value("manifest").toString().toStdString());
        EXPECT_NE(manifest.find("\"file\":\"" + file + "\""), std::string::npos) << file;
        EXPECT_NE(manifest.find("\"sha256\":\"" + sum.out.substr(0, 64) + "\""), std::string::npos) << file;
    }
    ASSERT_GE(fileEntries(manifestOf(station, first)), 1);
    ASSERT_GE(fileEntries(manifestOf(station, first.addDays(1))), 3);
    EXPECT_TRUE(std::filesystem::exists(station / "olvo-signing.key"));

    const ProcessResult whole = verify(station);
    EXPECT_EQ(whole.exitStatus, 0) << whole.out << whole.err;
    EXPECT_NE(whole.out.find("2 manifest(s)"), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.find("BROKEN"), std::string::npos) << whole.out;
    // One day alone: its chain still enters from the day before.
    const std::string second = first.addDays(1).toString(Qt::ISODate).toStdString();
    const ProcessResult oneDay = verify(station, {"--date", second});
    EXPECT_EQ(oneDay.exitStatus, 0) << oneDay.out;
    for (const QDate& day : {first, first.addDays(1)}) {
        const ProcessResult checked = openssl(station, manifestOf(station, day));
        EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find("Signature Verified Successfully"), std::string::npos) << checked.out;
    }

    for (const Tampering& tampering : kTamperings) {
        SCOPED_TRACE(tampering.name);
        const std::filesystem::path copy = copyStation(station, dir / tampering.name);
        const std::vector<std::string> places = tampering.apply(copy, first);
        const ProcessResult checked = verify(copy);
        EXPECT_EQ(checked.exitStatus, 1) << checked.out << checked.err;
        for (const std::string& place : places)
            EXPECT_NE(checked.out.find("BROKEN " + place), std::string::npos) << place << "\n" << checked.out;
        bool signedWell = true;
        for (const QDate& day : {first, first.addDays(1)})
            signedWell = signedWell && openssl(copy, manifestOf(copy, day)).exitStatus == 0;
        EXPECT_EQ(signedWell, tampering.manifestsStillSigned);
    }

    // Retention of one day, olvod on the real clock: the old files go, each
    // with its removal on the record, and the folder stays whole.
    const std::vector<std::string> old = recordingsIn(station);
    writeFileBytes(station / "olvo-extra.ini", "continuous = on\ncontinuous_period = 10\nretention_days = 1\n");
    {
        Olvod olvod({QStringLiteral("--http"), QStringLiteral("off"), QString::fromStdString(station.string())});
        ASSERT_TRUE(waitFor([&] {
            const auto now = recordingsIn(station);
            return std::none_of(old.begin(), old.end(), [&](const std::string& name) {
                       return std::find(now.begin(), now.end(), name) != now.end();
                   }) && !now.empty();
        }, 30s)) << olvod.output();
        std::this_thread::sleep_for(3s);
        // Killed mid-file: nobody seals it now.
        olvod.signal(SIGKILL);
        olvod.finish();
    }
    const auto foundAtStart = [&] {
        for (const std::string& name : listFolder(station / "Media"))
            if (name.ends_with(".manifest.json") &&
                readFileBytes(station / "Media" / name).find("\"ending\":\"found_at_start\"") != std::string::npos)
                return readFileBytes(station / "Media" / name);
        return std::string();
    };
    EXPECT_EQ(verify(station).exitStatus, 1) << "the file cut off is in no manifest yet";
    {
        // The next start seals it as it was found, its first sound read from its header.
        Olvod olvod({QStringLiteral("--http"), QStringLiteral("off"), QString::fromStdString(station.string())});
        ASSERT_TRUE(waitFor([&] { return !foundAtStart().empty(); }, 20s)) << olvod.output();
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(olvod.terminate(), 0) << olvod.output();
    }
    const std::string manifest = foundAtStart();
    const std::size_t cutEntry = manifest.find("\"ending\":\"found_at_start\"");
    const std::size_t lineStart = manifest.rfind('\n', cutEntry);
    EXPECT_EQ(manifest.substr(lineStart, cutEntry - lineStart).find("\"first_sound\":null"), std::string::npos)
        << manifest;
    const ProcessResult afterRetention = verify(station);
    EXPECT_EQ(afterRetention.exitStatus, 0) << afterRetention.out << afterRetention.err;
    EXPECT_NE(afterRetention.out.find("Removed by retention: " + std::to_string(old.size())), std::string::npos)
        << afterRetention.out;
    // The days the service did not run are accounted for.
    EXPECT_NE(afterRetention.out.find("service_not_running"), std::string::npos) << afterRetention.out;
}

}  // namespace
}  // namespace olvo::test
