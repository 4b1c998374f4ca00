/*
 * Makes a clip's recordings and a day's evidence readable on a machine that may not hold them.
 * CataloguedArchiveStation settles at construction whether a station's folder is the recorder's or
 * one in the cache. fetch goes through a clip plan, looks each file up in the catalogue and points
 * the piece at a cached copy where the recorder's file is not at hand; fetchObject downloads that
 * copy. fetchEvidence brings the public key, manifests and signatures into the same cache folder.
 * A recording that cannot be had throws, while evidence that cannot be fetched is passed over in
 * silence.
 */
#include "service/archive_front.h"

#include "platform/encoder/recorded_sound.h"
#include "platform/evidence/manifest.h"
#include "platform/text/text_file.h"
#include "service/archive_reader.h"

#include <QCryptographicHash>
#include <QFile>

#include <map>

namespace olvo::service {

namespace {

// Each ranged GET asks for this much of the object.
constexpr std::uint64_t kRangeBytes = 8ULL << 20;

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

// The folder is chosen once, here. fetchEvidence compares it with its own cache path and short
// name to tell a remote station from one on this machine, so both must be built the same way from
// the same cache path.
CataloguedArchiveStation::CataloguedArchiveStation(const CataloguedStation& station, const std::filesystem::path& cache)
    : station_(station) {
    std::error_code ec;
    const bool here = std::filesystem::is_directory(station.media, ec);
    status_.folder = here ? station.folder : cache / station.shortName.toStdString();
    status_.name = station.name;
    status_.shortName = station.shortName;
    status_.mediaFolder = here ? station.media : status_.folder;
}

// An empty result covers both a catalogue that cannot be read and a station it does not list; the
// error text is dropped, so callers cannot tell these apart.
std::optional<StoreAddress> StoreFetcher::storeOf(const QString& shortName) {
    QString error;
    if (const auto stations = catalogue_->stations(error))
        for (const CataloguedStation& known : *stations)
            if (known.shortName == shortName) return parseStoreAddress(known.store, error);
    return std::nullopt;
}

void StoreFetcher::fetchEvidence(const StationStatus& station, const QDate& first, const QDate& last) {
    const std::filesystem::path folder = cache_ / station.shortName.toStdString();
    if (station.folder != folder || s3_.endpoint.isEmpty()) return;  // the recorder's own folder
    const auto store = storeOf(station.shortName);
    if (!store) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    S3Settings settings = s3_;
    settings.bucket = store->bucket;
    S3Client client(settings);
    // The size comes from a HEAD first, because getRange wants a length and the body is checked
    // against it. When a request fails, a copy already in the cache is left as it was.
    const auto fetchSmall = [&](const std::string& name) {
        const QString key = store->keyOf(station.shortName, QString::fromStdString(name));
        const auto head = client.head(key);
        if (!head.ok()) return;
        const auto size = head.headers.count("content-length") ? head.headers.at("content-length").toULongLong() : 0;
        const auto got = size > 0 ? client.getRange(key, 0, size) : S3Client::Answer{};
        if (!got.ok() || static_cast<std::uint64_t>(got.body.size()) != size) return;
        olvo::text::replaceFileBytes(folder / name, got.body.toStdString());
    };
    fetchSmall("olvo-signing.pub.pem");
    // Without a valid first day only the public key is fetched.
    if (!first.isValid()) return;
    for (QDate day = first; day <= last && day.isValid(); day = day.addDays(1)) {
        // The folder is left empty since only the file name is wanted, both for the object's key
        // and for the cached copy.
        const auto manifest = evidence::manifestPath({}, station.shortName.toStdString(), day).filename().string();
        fetchSmall(manifest);
        fetchSmall(manifest + ".sig");
    }
}

StoreFetcher::StoreFetcher(std::shared_ptr<Catalogue> catalogue, S3Settings s3, std::filesystem::path cache)
    : catalogue_(std::move(catalogue)), s3_(std::move(s3)), cache_(std::move(cache)) {}

void StoreFetcher::fetch(const StationStatus& station, ClipPlan& plan) {
    CatalogueArchiveReader reader(catalogue_, station.shortName);
    // Keyed by file name alone, so a piece finds its row whatever folder its path names.
    std::map<std::string, CataloguedRecording> rows;
    for (CataloguedRecording& row : reader.rowsFor(plan.from, plan.to, {}))
        rows[row.recording.file.filename().string()] = std::move(row);
    const auto store = storeOf(station.shortName);
    const QString bucket = store ? store->bucket : QString();
    std::map<std::filesystem::path, std::filesystem::path> fetched;
    for (ClipPiece& piece : plan.pieces) {
        if (piece.file.empty()) continue;
        // One recording may give several pieces. The map leads from the planned path to the cached
        // one, so it must be filled before piece.file is overwritten.
        if (const auto done = fetched.find(piece.file); done != fetched.end()) {
            piece.file = done->second;
            continue;
        }
        const auto row = rows.find(piece.file.filename().string());
        if (row == rows.end()) throw encoder::RecordingUnreadable(piece.file.string() + " is not in the catalogue");
        // The recorder's file on this machine, when it is the one catalogued.
        std::error_code ec;
        const auto& path = row->second.recording.file;
        if (std::filesystem::is_regular_file(path, ec) && !std::filesystem::is_symlink(path, ec) &&
            std::filesystem::file_size(path, ec) == row->second.recording.bytes)
            continue;
        if (row->second.storeKey.isEmpty() || bucket.isEmpty())
            throw encoder::RecordingUnreadable(path.string() + " is neither on this machine nor in the store");
        const auto local = fetchObject(station, row->second, bucket);
        fetched[piece.file] = local;
        piece.file = local;
    }
}

// Fetched in ranges into a part file, its SHA-256 checked against the one the
// manifest sealed (or the one the object carries), then put in place.
std::filesystem::path StoreFetcher::fetchObject(const StationStatus& station, const CataloguedRecording& row,
                                                const QString& bucket) {
    const std::string name = row.recording.file.filename().string();
    const std::filesystem::path folder = cache_ / station.shortName.toStdString();
    const std::filesystem::path target = folder / name;
    // Held through the whole download and shared by all stations of this fetcher, so a second
    // request for the same file waits, then finds the finished target below.
    std::lock_guard guard(lock_);  // one fetch of a file at a time
    std::error_code ec;
    if (std::filesystem::is_regular_file(target, ec) && std::filesystem::file_size(target, ec) == row.recording.bytes) return target;
    std::filesystem::create_directories(folder, ec);
    S3Settings settings = s3_;
    settings.bucket = bucket;
    S3Client client(settings);
    // The catalogue's hash comes first; the object's own metadata is asked for only when that is
    // empty, which otherwise spares a HEAD request. Either must be lowercase hex, as toHex writes
    // it.
    std::string wanted = row.sha256;
    if (wanted.empty()) {
        const auto head = client.head(row.storeKey);
        if (!head.ok()) throw encoder::RecordingUnreadable(name + " cannot be read from the store: " + head.failure.toStdString());
        if (const auto it = head.headers.find("x-amz-meta-sha256"); it != head.headers.end()) wanted = it->second.toStdString();
    }
    // The part file lies in the target's own folder, so the final rename moves no data between
    // file systems and a broken-off download does not bear the finished name.
    const std::filesystem::path part = folder / ("." + name + ".part");
    QFile out(pathText(part));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw encoder::RecordingUnreadable(part.string() + " cannot be written: " + out.errorString().toStdString());
    QCryptographicHash sha(QCryptographicHash::Sha256);
    // A recording of 20 MiB takes three requests: 8 MiB at 0, 8 MiB at 8 MiB, and the remaining 4
    // MiB at 16 MiB.
    for (std::uint64_t offset = 0; offset < row.recording.bytes; offset += kRangeBytes) {
        const std::uint64_t length = std::min(kRangeBytes, row.recording.bytes - offset);
        const auto answer = client.getRange(row.storeKey, offset, length);
        if (!answer.ok() || static_cast<std::uint64_t>(answer.body.size()) != length) {
            out.remove();
            throw encoder::RecordingUnreadable(name + " cannot be read from the store: " +
                                               (answer.ok() ? std::string("a short range") : answer.failure.toStdString()));
        }
        sha.addData(answer.body);
        if (out.write(answer.body) != answer.body.size()) {
            out.remove();
            throw encoder::RecordingUnreadable(part.string() + " cannot be written: " + out.errorString().toStdString());
        }
    }
    out.close();
    if (!wanted.empty() && sha.result().toHex().toStdString() != wanted) {
        QFile::remove(pathText(part));
        throw encoder::RecordingUnreadable(name + " from the store is not the file that was sealed (its SHA-256 differs)");
    }
    std::filesystem::rename(part, target, ec);
    if (ec) throw encoder::RecordingUnreadable(target.string() + " cannot be put in place: " + ec.message());
    return target;
}

}  // namespace olvo::service
