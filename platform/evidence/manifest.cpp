/*
 * Writes day manifests as canonical JSON, reads them back, and maps between moments, days and file
 * names. One routine produces the text of an entry both for the file and for its hash, so a parsed
 * entry can be hashed again and compared with the hash it carries. That works only while the
 * writer and reader agree on every key, null and number format. Times travel as microseconds since
 * 1970 and are written as fixed-width UTC text, whereas the days and starts in file names are
 * local time.
 */
#include "platform/evidence/manifest.h"

#include "platform/evidence/signing_key.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace olvo::evidence {

namespace {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte would be negative and fall under the control
        // character test without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// The first entry of a chain has no predecessor and is written as null; readEntry turns null back
// into the empty string.
std::string previousText(const std::string& previous) { return previous.empty() ? "null" : jsonString(previous); }

// readEntry compares against these same words, so a new kind has to be added in both places.
const char* kindText(ManifestEntry::Kind kind) {
    switch (kind) {
    case ManifestEntry::Kind::File: return "file";
    case ManifestEntry::Kind::Gap: return "gap";
    case ManifestEntry::Kind::Removed: return "removed";
    }
    return "file";
}

std::string filledText(const std::vector<FilledSilence>& filled) {
    std::string out = "[";
    for (std::size_t i = 0; i < filled.size(); ++i) {
        if (i) out += ',';
        out += "{\"cause\":" + jsonString(filled[i].cause) + ",\"first_frame\":" + number(filled[i].firstFrame) +
               ",\"frames\":" + number(filled[i].frames) + '}';
    }
    return out + ']';
}

// The order of the keys and the form of the values are part of what is hashed. Changing either
// makes checkEntries report entries sealed earlier as changed, because it builds this text anew
// from the parsed values.
std::string entryText(const ManifestEntry& entry, bool withHash) {
    std::string out = std::string("{\"kind\":\"") + kindText(entry.kind) + '"';
    switch (entry.kind) {
    case ManifestEntry::Kind::File:
        out += ",\"file\":" + jsonString(entry.file);
        // An unknown first sound is written as null instead of being left out, as the reader
        // refuses an entry without this key.
        out += ",\"first_sound\":" + (entry.firstSound ? jsonString(utcText(*entry.firstSound)) : std::string("null"));
        out += ",\"frames\":" + number(entry.frames) + ",\"bytes\":" + number(entry.bytes);
        out += ",\"sha256\":" + jsonString(entry.sha256) + ",\"ending\":" + jsonString(entry.ending);
        out += ",\"filled\":" + filledText(entry.filled);
        break;
    case ManifestEntry::Kind::Gap:
        out += ",\"from\":" + jsonString(utcText(entry.from)) + ",\"to\":" + jsonString(utcText(entry.to)) +
               ",\"cause\":" + jsonString(entry.cause);
        break;
    case ManifestEntry::Kind::Removed:
        // A removal keeps its moment in from, written here as "at"; to is not written for this
        // kind.
        out += ",\"file\":" + jsonString(entry.file) + ",\"bytes\":" + number(entry.bytes) +
               ",\"sha256\":" + jsonString(entry.sha256) + ",\"at\":" + jsonString(utcText(entry.from)) +
               ",\"cause\":" + jsonString(entry.cause);
        break;
    }
    out += ",\"previous\":" + previousText(entry.previous);
    // The hash comes last and is left out of the text that gets hashed, since it cannot cover
    // itself.
    if (withHash) out += ",\"hash\":" + jsonString(entry.hash);
    return out + '}';
}

// Counts read back from JSON: whole, not negative, within 2^53.
std::optional<std::uint64_t> count(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    // JSON numbers arrive as doubles, which cannot hold every whole number above 2^53. The range
    // is tested before the cast because converting a double that does not fit is undefined. 12.5
    // is refused, as it comes back from the cast as 12.
    if (d < 0 || d > 9007199254740992.0 || d != static_cast<double>(static_cast<std::uint64_t>(d))) return std::nullopt;
    return static_cast<std::uint64_t>(d);
}

std::optional<std::int64_t> moment(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return parseUtcText(value.toString().toStdString());
}

// Fills the fields of the entry's kind, or sets error and returns false, possibly with the entry
// half filled; parseManifest then drops it. Text that is absent or not a string reads as empty and
// is not refused here, whereas counts and times must be readable.
bool readEntry(const QJsonObject& object, ManifestEntry& entry, std::string& error) {
    const QString kind = object.value(QStringLiteral("kind")).toString();
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString().toStdString(); };
    entry.previous = object.value(QStringLiteral("previous")).isNull() ? std::string() : text("previous");
    entry.hash = text("hash");
    if (kind == QStringLiteral("file")) {
        entry.kind = ManifestEntry::Kind::File;
        entry.file = text("file");
        const QJsonValue first = object.value(QStringLiteral("first_sound"));
        // Only an explicit null means unknown. An absent key is undefined rather than null in Qt,
        // so it goes on to moment and is refused.
        if (!first.isNull()) {
            entry.firstSound = moment(first);
            if (!entry.firstSound) return (error = "a first sound that cannot be read"), false;
        }
        const auto frames = count(object.value(QStringLiteral("frames")));
        const auto bytes = count(object.value(QStringLiteral("bytes")));
        if (!frames || !bytes) return (error = "frames or bytes that cannot be read"), false;
        entry.frames = *frames;
        entry.bytes = *bytes;
        entry.sha256 = text("sha256");
        entry.ending = text("ending");
        // A missing or non-array "filled" gives an empty array and so no stretches.
        for (const QJsonValue& value : object.value(QStringLiteral("filled")).toArray()) {
            const QJsonObject stretch = value.toObject();
            const auto firstFrame = count(stretch.value(QStringLiteral("first_frame")));
            const auto stretchFrames = count(stretch.value(QStringLiteral("frames")));
            if (!firstFrame || !stretchFrames) return (error = "a filled stretch that cannot be read"), false;
            entry.filled.push_back({stretch.value(QStringLiteral("cause")).toString().toStdString(), *firstFrame,
                                    *stretchFrames});
        }
        return true;
    }
    if (kind == QStringLiteral("gap")) {
        entry.kind = ManifestEntry::Kind::Gap;
        const auto from = moment(object.value(QStringLiteral("from")));
        const auto to = moment(object.value(QStringLiteral("to")));
        if (!from || !to) return (error = "a gap whose times cannot be read"), false;
        entry.from = *from;
        entry.to = *to;
        entry.cause = text("cause");
        return true;
    }
    if (kind == QStringLiteral("removed")) {
        entry.kind = ManifestEntry::Kind::Removed;
        entry.file = text("file");
        const auto bytes = count(object.value(QStringLiteral("bytes")));
        const auto at = moment(object.value(QStringLiteral("at")));
        if (!bytes || !at) return (error = "a removal whose size or time cannot be read"), false;
        entry.bytes = *bytes;
        entry.from = *at;
        entry.sha256 = text("sha256");
        entry.cause = text("cause");
        return true;
    }
    error = "an entry of unknown kind";
    return false;
}

// Expects the leading dot and compares case exactly, so ".wav" is known and ".WAV" is not.
bool isSoundFileExtension(const std::string& extension) {
    static const std::array<const char*, 8> kExtensions{".wmv", ".wma", ".asf", ".flac", ".opus", ".ogg", ".mp3", ".wav"};
    return std::any_of(kExtensions.begin(), kExtensions.end(), [&](const char* known) { return extension == known; });
}

// Accepts ASCII digits only and refuses empty text. This keeps out the signs and leading spaces
// that std::stoi would accept.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Rounds to the nearest microsecond: 1 frame is 22.68, which gives 23, and 66150 frames give
// 1500000. An unknown first sound counts as 0, so callers must test firstSound before they use the
// result as a moment.
std::int64_t ManifestEntry::soundEnd() const {
    const std::int64_t start = firstSound.value_or(0);
    return start + static_cast<std::int64_t>((static_cast<long double>(frames) * 1'000'000.0L) / kFramesPerSecond + 0.5L);
}

std::string entryBody(const ManifestEntry& entry) { return entryText(entry, false); }

// The body includes the previous hash, so each hash depends on the entries before it as well as on
// its own fields.
std::string entryHashOf(const ManifestEntry& entry) { return sha256Hex(entryBody(entry)); }

void chainEntry(ManifestEntry& entry, const std::string& previousHash) {
    // previous must be set before hashing because it is part of the hashed text. A field changed
    // after this call needs the entry, and those that follow it, chained again.
    entry.previous = previousHash;
    entry.hash = entryHashOf(entry);
}

// Line breaks and commas are part of the signed bytes too. A day without entries still gives a
// complete document with an empty array.
std::string serializeManifest(const Manifest& manifest) {
    std::string out = "{\"format\":" + jsonString(kManifestFormat) + ",\"station\":" + jsonString(manifest.station) +
                      ",\"date\":" + jsonString(manifest.date.toString(Qt::ISODate).toStdString()) + ",\"entries\":[\n";
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        out += entryText(manifest.entries[i], true);
        out += i + 1 < manifest.entries.size() ? ",\n" : "\n";
    }
    return out + "]}\n";
}

// Checks form only: hashes and signature are left to the caller, and keys it does not know are
// ignored. Different bytes can parse to the same manifest, which is why signatures are checked
// against the file's bytes and not against a text serialized again.
std::optional<Manifest> parseManifest(std::string_view bytes, std::string& error) {
    QJsonParseError parseError{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = "not JSON: " + parseError.errorString().toStdString();
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toString() != QLatin1String(kManifestFormat)) {
        error = "an unknown format";
        return std::nullopt;
    }
    Manifest manifest;
    manifest.station = root.value(QStringLiteral("station")).toString().toStdString();
    manifest.date = QDate::fromString(root.value(QStringLiteral("date")).toString(), Qt::ISODate);
    if (!manifest.date.isValid()) {
        error = "a date that cannot be read";
        return std::nullopt;
    }
    for (const QJsonValue& value : root.value(QStringLiteral("entries")).toArray()) {
        ManifestEntry entry;
        // One unreadable entry refuses the whole manifest, since skipping it would leave a hole in
        // the chain.
        if (!readEntry(value.toObject(), entry, error)) return std::nullopt;
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

std::string utcText(std::int64_t micros) {
    // Rounds down, also before 1970, so that the fraction is never negative. For -1 this gives
    // second -1 and fraction 999999, written as 1969-12-31T23:59:59.999999Z; plain division would
    // give second 0 and fraction -1.
    const std::int64_t seconds = micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
    const auto fraction = static_cast<long>(micros - seconds * 1'000'000);
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction);
    return text;
}

std::optional<std::int64_t> parseUtcText(std::string_view text) {
    // yyyy-mm-ddThh:mm:ss.ffffffZ, exactly.
    if (text.size() != 27 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[26] != 'Z')
        return std::nullopt;
    // The digit test comes before std::stoi, which throws on text without a number. At most six
    // digits are passed, so the value fits an int.
    const auto field = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        const std::string_view part = text.substr(at, length);
        if (!allDigits(part)) return std::nullopt;
        return std::stoi(std::string(part));
    };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2), hour = field(11, 2), minute = field(14, 2),
               second = field(17, 2), micros = field(20, 6);
    if (!year || !month || !day || !hour || !minute || !second || !micros) return std::nullopt;
    const QDate date(*year, *month, *day);
    // QDate refuses days such as 30 February; the clock fields are tested here, and a leap second
    // written as 60 is refused.
    if (!date.isValid() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const QDateTime moment(date, QTime(*hour, *minute, *second), Qt::UTC);
    // The fraction is added to the whole second, the reverse of the rounding down in utcText, so
    // moments before 1970 come back unchanged as well.
    return moment.toSecsSinceEpoch() * 1'000'000 + *micros;
}

std::filesystem::path manifestPath(const std::filesystem::path& media, const std::string& shortName, const QDate& date) {
    return media / (shortName + '-' + date.toString(QStringLiteral("yyyyMMdd")).toStdString() + ".manifest.json");
}

std::filesystem::path signaturePath(const std::filesystem::path& manifest) {
    std::filesystem::path path = manifest;
    // Appends to the file name, where the / operator would add a path component. The longer name
    // also fails the length test in manifestDate, so signatures are not listed as manifests.
    path += ".sig";
    return path;
}

std::optional<QDate> manifestDate(const std::filesystem::path& file, const std::string& shortName) {
    const std::string name = file.filename().string();
    const std::string prefix = shortName + '-';
    const std::string suffix = ".manifest.json";
    // The exact length is tested first, which keeps the comparisons and the eight digits after the
    // prefix within the name. It also separates stations whose short names begin alike: for "ab",
    // a file "ab-cd-20260314.manifest.json" is too long.
    if (name.size() != prefix.size() + 8 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(prefix.size() + 8, suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string digits = name.substr(prefix.size(), 8);
    if (!allDigits(digits)) return std::nullopt;
    const QDate date = QDate::fromString(QString::fromStdString(digits), QStringLiteral("yyyyMMdd"));
    // Eight digits need not be a day: 20260230 passes the digit test and is refused here.
    if (!date.isValid()) return std::nullopt;
    return date;
}

// Looks only at regular files directly in the folder. A folder that cannot be opened gives an
// empty list, not an exception.
std::vector<std::pair<QDate, std::filesystem::path>> listManifests(const std::filesystem::path& media,
                                                                  const std::string& shortName) {
    std::vector<std::pair<QDate, std::filesystem::path>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(media, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (const auto date = manifestDate(it->path(), shortName)) found.emplace_back(*date, it->path());
    }
    // Pairs sort by date first. checkFolder carries the last hash from one manifest to the next
    // and relies on this order.
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::int64_t> recordingNamedStart(const std::string& fileName, const std::string& shortName) {
    const std::filesystem::path name(fileName);
    if (!isSoundFileExtension(name.extension().string())) return std::nullopt;
    const std::string prefix = shortName + '-';
    // prefix, yyyymmdd, '-', hhmmss, '-'
    if (fileName.size() < prefix.size() + 16 || fileName.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string_view rest = std::string_view(fileName).substr(prefix.size());
    if (!allDigits(rest.substr(0, 8)) || rest[8] != '-' || !allDigits(rest.substr(9, 6)) || rest[15] != '-')
        return std::nullopt;
    // Takes the first 15 characters: "ab-20260314-142000-x.flac" with short name "ab" gives
    // 20260314-142000. No zone is named, so Qt reads it as local time, and the result can be
    // compared with other named starts and passed to localDateOf.
    const QDateTime start = QDateTime::fromString(QString::fromUtf8(rest.substr(0, 15).data(), 15),
                                                  QStringLiteral("yyyyMMdd-HHmmss"));
    if (!start.isValid()) return std::nullopt;
    return start.toMSecsSinceEpoch() * 1000;
}

QDate localDateOf(std::int64_t micros) {
    // Rounds down so that a moment just before 1970 stays on the earlier side: -1 becomes
    // millisecond -1, not 0.
    const std::int64_t millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    return QDateTime::fromMSecsSinceEpoch(millis).date();
}

// startOfDay gives the first moment that exists on that day, which is later than 00:00 where a
// clock change skips midnight.
std::int64_t localDayStart(const QDate& date) { return date.startOfDay().toMSecsSinceEpoch() * 1000; }

}  // namespace olvo::evidence
