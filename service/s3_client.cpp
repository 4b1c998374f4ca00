/*
 * Builds one HTTP request for an S3 store for each public call and hands it to perform(), which
 * signs it, sends it over the client's one curl handle and turns the outcome into an Answer. The
 * methods differ only in the Request they fill in and in what they read from the answer's XML. A
 * large file goes up as startMultipart, one putFile for each part, then completeMultipart with the
 * parts' ETags, or abortMultipart to give up. putFile takes the hash of its bytes from the caller,
 * and digestsOf computes such a hash. Failures come back as Answer values with ok() false, not as
 * exceptions.
 */
#include "service/s3_client.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <curl/curl.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace olvo::service {

namespace {

// The payload hash a Request starts with. It holds for requests that send no body: GET, HEAD,
// DELETE, the POST that starts a multipart upload and the PUT that makes a bucket.
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The key as a path of the URL: every byte but the unreserved ones and '/'
// percent-encoded, as the signature's canonical form wants it.
QByteArray encodedKey(const QString& key) { return QUrl::toPercentEncoding(key, "/-_.~"); }

// Unlike encodedKey this encodes '/' too, since a query value is not a path: "a/b" becomes
// "a%2Fb".
QByteArray encodedValue(const QString& value) { return QUrl::toPercentEncoding(value, "-_.~"); }

// Lower-case hex, the form the x-amz-content-sha256 header takes. It is for bodies built in
// memory; the hash of a file's bytes comes from the caller.
QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Exists for its constructor: a static of this type runs libcurl's process-wide setup exactly
// once.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

// With prefix "radio", short name "AB" and file "x.wma" the key is "radio/AB/x.wma"; with an empty
// prefix it is "AB/x.wma", without a leading '/', which would make a different key.
QString StoreAddress::keyOf(const QString& shortName, const QString& fileName) const {
    return (prefix.isEmpty() ? QString() : prefix + u'/') + shortName + u'/' + fileName;
}

std::optional<StoreAddress> parseStoreAddress(const QString& text, QString& error) {
    // One character, 1 to 61 more and a last one give the 3 to 63 of the message, and '.' or '-'
    // can stand neither first nor last. The part after the bucket is optional, so a bucket alone
    // gives an empty prefix.
    static const QRegularExpression form(QStringLiteral("^s3://([a-z0-9][a-z0-9.-]{1,61}[a-z0-9])(?:/(.*))?$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch()) {
        error = QStringLiteral("archive_store wants s3://BUCKET/PREFIX (a bucket of 3 to 63 small letters, digits, '.' and '-')");
        return std::nullopt;
    }
    StoreAddress address;
    address.bucket = match.captured(1);
    // Slashes at both ends are dropped by the loops below, because keyOf puts its own '/' after
    // the prefix: "/a/b/" is kept as "a/b".
    address.prefix = match.captured(2);
    while (address.prefix.endsWith(u'/')) address.prefix.chop(1);
    while (address.prefix.startsWith(u'/')) address.prefix.remove(0, 1);
    // Checked after the trimming, so what is tested is what is stored. The '*' lets an empty
    // prefix through; ".." is refused separately, because its dots are allowed characters on their
    // own.
    static const QRegularExpression safePrefix(QStringLiteral("^[A-Za-z0-9._/-]*$"));
    if (!safePrefix.match(address.prefix).hasMatch() || address.prefix.contains(QStringLiteral(".."))) {
        error = QStringLiteral("the prefix of archive_store may hold letters, digits, '.', '_', '-' and '/' only");
        return std::nullopt;
    }
    return address;
}

std::optional<S3Credentials> readS3Credentials(const std::filesystem::path& file, QString& error) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the credentials file %1 cannot be read: %2").arg(in.fileName(), in.errorString());
        return std::nullopt;
    }
    // Lines after the second are ignored, and trimming takes away a '\r' left by Windows line
    // ends.
    const QList<QByteArray> lines = in.readAll().split('\n');
    S3Credentials credentials;
    if (lines.size() >= 2) {
        credentials.accessKey = lines[0].trimmed().toStdString();
        credentials.secretKey = lines[1].trimmed().toStdString();
    }
    // One test for several cases: a file with fewer than two lines left both strings empty, and a
    // file holding one line and its line end gives an empty second line, so the secret key is
    // empty. The message names the file only, never what it holds.
    if (credentials.accessKey.empty() || credentials.secretKey.empty()) {
        error = QStringLiteral("the credentials file %1 must hold two lines: the access key, then the secret key").arg(in.fileName());
        return std::nullopt;
    }
    return credentials;
}

// Hashed by OpenSSL's libcrypto (the library libcurl speaks TLS with), which
// uses the processor's SHA instructions: a recording is read at disk speed.
std::optional<FileDigests> digestsOf(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                                     bool withMd5) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; putFile
    // opens its file with the same flags, so both accept the same files.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    // Owned by smart pointers, so each return below frees both contexts; the descriptor is closed
    // by hand on each path instead.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md5(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!sha || !md5 || EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr) != 1 ||
        (withMd5 && EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr) != 1)) {
        ::close(fd);
        return std::nullopt;
    }
    // Read in pieces of at most 1 MiB, so memory use does not grow with the range: 2.5 MiB takes
    // at least three reads, the last for the remaining half. A length of 0 skips the loop and
    // gives the digests of no bytes.
    std::vector<char> buffer(1 << 20);
    std::uint64_t left = length;
    off_t at = static_cast<off_t>(offset);
    while (left > 0) {
        const ssize_t got = ::pread(fd, buffer.data(), std::min<std::uint64_t>(left, buffer.size()), at);
        // A return of 0 is the end of the file before the range was complete. A digest of fewer
        // bytes than asked for would describe another body, so nothing is returned.
        if (got <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        EVP_DigestUpdate(sha.get(), buffer.data(), static_cast<size_t>(got));
        if (withMd5) EVP_DigestUpdate(md5.get(), buffer.data(), static_cast<size_t>(got));
        // pread may give less than was asked, so both counters move by what was really read.
        left -= static_cast<std::uint64_t>(got);
        at += got;
    }
    ::close(fd);
    // Large enough for any digest of OpenSSL, and used for both: the SHA-256 is copied out as hex
    // before the MD5 overwrites the buffer.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(sha.get(), digest, &size);
    FileDigests digests;
    digests.sha256 = QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex().toStdString();
    if (withMd5) {
        EVP_DigestFinal_ex(md5.get(), digest, &size);
        // Kept as its 16 raw bytes, unlike the SHA-256, which is stored as 64 hex digits. Without
        // withMd5 it stays empty.
        digests.md5 = QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size));
    }
    return digests;
}

// The ETag without its quotes, as completeMultipart wants it, since that adds them again. Empty
// when the store sent none; the size check leaves a lone quote as it is, which would otherwise
// count as both the opening and the closing one.
QByteArray S3Client::Answer::etag() const {
    const auto it = headers.find("etag");
    QByteArray tag = it == headers.end() ? QByteArray() : it->second.trimmed();
    if (tag.startsWith('"') && tag.endsWith('"') && tag.size() >= 2) tag = tag.mid(1, tag.size() - 2);
    return tag;
}

// What perform() needs for one call. The defaults describe a GET without a body; whoever sets a
// body must also set payloadSha256 to the hash of exactly those bytes. An fd of 0 or more selects
// the file range given by offset and length, otherwise body is sent.
struct S3Client::Request {
    QByteArray method = "GET";
    QString key;
    QByteArray query;  // already in canonical order, each name with '='
    QByteArray payloadSha256 = kEmptySha256;
    std::vector<QByteArray> headers;
    // A body from a file, or from memory.
    int fd = -1;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    QByteArray body;
    QByteArray range;
};

S3Client::S3Client(S3Settings settings) : settings_(std::move(settings)) {
    // Static, so the setup runs with the first client and before its handle is made; C++ guards
    // the initialization when several threads make their first clients at once.
    static CurlGlobal global;
    // May give null when libcurl cannot make a handle. The constructor does not report it:
    // perform() answers with a failure, and the destructor skips the cleanup.
    curl_ = curl_easy_init();
}

S3Client::~S3Client() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// Bucket and key follow the endpoint as a path: bucket "rec" and key "AB/a b.wma" give
// "/rec/AB/a%20b.wma". An empty key addresses the bucket itself, as list and makeBucket need. The
// query must come already encoded.
QByteArray S3Client::urlOf(const QString& key, const QByteArray& query) const {
    QByteArray url = settings_.endpoint.toUtf8();
    while (url.endsWith('/')) url.chop(1);
    url += '/' + encodedValue(settings_.bucket);
    if (!key.isEmpty()) url += '/' + encodedKey(key);
    if (!query.isEmpty()) url += '?' + query;
    return url;
}

namespace {

// What the read callback needs between its calls. sent counts the body bytes already handed to
// curl, and so is also the position of the next read.
struct Transfer {
    const S3Client::Request* request = nullptr;
    std::uint64_t sent = 0;
    S3Client::Answer* answer = nullptr;
};

}  // namespace

S3Client::Answer S3Client::perform(Request& request) {
    Answer answer;
    CURL* curl = static_cast<CURL*>(curl_);
    if (!curl) {
        answer.failure = QStringLiteral("libcurl could not be started");
        return answer;
    }
    // Clears the options of the previous call, among them pointers to that call's local variables,
    // but keeps the open connection for reuse.
    curl_easy_reset(curl);
    const QByteArray url = urlOf(request.key, request.query);
    // With the default region this is "aws:amz:us-east-1:s3". Given this option, curl takes the
    // user name and password below as the access key and secret key of the signature.
    const QByteArray sigv4 = "aws:amz:" + settings_.region.toUtf8() + ":s3";
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.credentials.accessKey.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.credentials.secretKey.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for its timeouts, which is needed where several threads each
    // have a client.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // There is no limit on the whole transfer, so a long upload may take as long as it needs while
    // bytes move; it fails once the speed stays under one byte a second for timeoutSeconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (settings_.maxSendBytesPerSecond > 0)
        curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(settings_.maxSendBytesPerSecond));

    struct curl_slist* headers = nullptr;
    // The store checks the body against this before it keeps it.
    const QByteArray contentSha = "x-amz-content-sha256: " + request.payloadSha256;
    headers = curl_slist_append(headers, contentSha.constData());
    // No "Expect:" header of our own to take curl's away: this libcurl would
    // sign the empty header, and the store would refuse the signature.
    for (const QByteArray& header : request.headers) headers = curl_slist_append(headers, header.constData());

    Transfer transfer{&request, 0, &answer};
    if (request.method == "PUT") {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // Told in advance, so curl can send a Content-Length instead of a chunked body.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.fd >= 0 ? request.length : request.body.size()));
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        // The '+' turns the lambda into a plain function pointer; curl_easy_setopt takes variable
        // arguments and would not convert it by itself.
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char* buffer, size_t size, size_t count, void* data) -> size_t {
            auto* transfer = static_cast<Transfer*>(data);
            const Request& request = *transfer->request;
            const std::uint64_t total = request.fd >= 0 ? request.length : static_cast<std::uint64_t>(request.body.size());
            const std::uint64_t want = std::min<std::uint64_t>(size * count, total - transfer->sent);
            // Returning 0 tells curl that the body is complete.
            if (want == 0) return 0;
            if (request.fd < 0) {
                std::memcpy(buffer, request.body.constData() + transfer->sent, want);
                transfer->sent += want;
                return want;
            }
            const ssize_t got = ::pread(request.fd, buffer, want, static_cast<off_t>(request.offset + transfer->sent));
            // The file ended before the announced length or could not be read. Returning 0 here
            // would look like a normal end, so the transfer is aborted and perform() reports it
            // with status 0.
            if (got <= 0) return CURL_READFUNC_ABORT;
            transfer->sent += static_cast<std::uint64_t>(got);
            return static_cast<size_t>(got);
        });
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl keeps this pointer and does not copy the bytes, so the request's body must stay
        // unchanged until the transfer is over.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method == "HEAD") {
        // Needed beyond the method's name: a HEAD answer may announce a length but has no body,
        // and curl would otherwise wait for one.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    if (!request.range.isEmpty()) curl_easy_setopt(curl, CURLOPT_RANGE, request.range.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) -> size_t {
        // The whole answer is collected in memory, so the length asked of getRange also decides
        // how much is held.
        static_cast<Answer*>(out)->body.append(data, static_cast<qsizetype>(size * count));
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* out) -> size_t {
        const QByteArray line(data, static_cast<qsizetype>(size * count));
        const qsizetype colon = line.indexOf(':');
        // The status line and the empty line at the end hold no colon and are passed over.
        // Lower-case names let etag() find its header however the store spells it; a repeated name
        // keeps its last value.
        if (colon > 0) static_cast<Answer*>(out)->headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        return size * count;
    });
    const CURLcode result = curl_easy_perform(curl);
    // Only now, since curl uses the list during the transfer without copying it.
    curl_slist_free_all(headers);
    if (result != CURLE_OK) {
        // Whatever part of an answer had arrived, a broken transfer counts as no answer, so ok()
        // is false.
        answer.status = 0;
        answer.failure = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result));
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    if (!answer.ok()) {
        // The store's own code ("NoSuchUpload", "XAmzContentSHA256Mismatch", …).
        QXmlStreamReader xml(answer.body);
        QString code;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Code") {
                code = xml.readElementText();
                break;
            }
        // Gives for example "HTTP 404 NoSuchUpload", or just "HTTP 404" when the body names no
        // code, as after a HEAD.
        answer.failure = QStringLiteral("HTTP %1%2").arg(answer.status).arg(code.isEmpty() ? QString() : u' ' + code);
    }
    return answer;
}

namespace {

std::vector<QByteArray> metadataHeaders(const std::map<QString, QString>& metadata) {
    std::vector<QByteArray> headers;
    for (const auto& [name, value] : metadata) headers.push_back("x-amz-meta-" + name.toLatin1() + ": " + value.toUtf8());
    return headers;
}

}  // namespace

S3Client::Answer S3Client::putFile(const QString& key, const std::filesystem::path& file, std::uint64_t offset,
                                   std::uint64_t length, const std::string& sha256,
                                   const std::map<QString, QString>& metadata, int partNumber, const QString& uploadId) {
    Request request;
    request.method = "PUT";
    request.key = key;
    // The names stand in alphabetical order, as the signature wants them. A partNumber of 0 leaves
    // the query empty, and the file's range becomes the whole object.
    if (partNumber > 0) request.query = "partNumber=" + QByteArray::number(partNumber) + "&uploadId=" + encodedValue(uploadId);
    request.payloadSha256 = QByteArray::fromStdString(sha256);
    request.headers = metadataHeaders(metadata);
    request.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (request.fd < 0) {
        Answer answer;
        answer.failure = QStringLiteral("%1: %2").arg(QString::fromStdString(file.string()), QString::fromLocal8Bit(std::strerror(errno)));
        return answer;
    }
    request.offset = offset;
    request.length = length;
    Answer answer = perform(request);
    ::close(request.fd);
    return answer;
}

S3Client::Answer S3Client::startMultipart(const QString& key, const std::map<QString, QString>& metadata, QString& uploadId) {
    Request request;
    request.method = "POST";
    request.key = key;
    request.query = "uploads=";
    request.headers = metadataHeaders(metadata);
    Answer answer = perform(request);
    if (!answer.ok()) return answer;
    QXmlStreamReader xml(answer.body);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"UploadId") uploadId = xml.readElementText();
    // A 2xx answer without an id is turned into a failure, because neither the parts nor the
    // completion could name the upload.
    if (uploadId.isEmpty()) {
        answer.status = 0;
        answer.failure = QStringLiteral("the store gave no upload id");
    }
    return answer;
}

S3Client::Answer S3Client::completeMultipart(const QString& key, const QString& uploadId, const std::vector<QByteArray>& etags) {
    Request request;
    request.method = "POST";
    request.key = key;
    request.query = "uploadId=" + encodedValue(uploadId);
    // etags[0] belongs to part 1, etags[1] to part 2 and so on, so the caller must keep them in
    // the order of the part numbers and without gaps.
    QByteArray xml = "<CompleteMultipartUpload>";
    for (std::size_t i = 0; i < etags.size(); ++i)
        xml += "<Part><PartNumber>" + QByteArray::number(qulonglong(i + 1)) + "</PartNumber><ETag>\"" + etags[i] + "\"</ETag></Part>";
    xml += "</CompleteMultipartUpload>";
    request.body = xml;
    request.payloadSha256 = sha256Hex(xml);
    request.headers = {"Content-Type: application/xml"};
    Answer answer = perform(request);
    // A completion can fail inside a 200 answer.
    if (answer.ok() && answer.body.contains("<Error>")) {
        answer.status = 500;
        answer.failure = QStringLiteral("the store refused to complete the upload");
    }
    return answer;
}

S3Client::Answer S3Client::abortMultipart(const QString& key, const QString& uploadId) {
    Request request;
    request.method = "DELETE";
    request.key = key;
    request.query = "uploadId=" + encodedValue(uploadId);
    return perform(request);
}

S3Client::Answer S3Client::head(const QString& key) {
    Request request;
    request.method = "HEAD";
    request.key = key;
    return perform(request);
}

S3Client::Answer S3Client::getRange(const QString& key, std::uint64_t from, std::uint64_t length) {
    Request request;
    request.key = key;
    // An HTTP range includes its last byte, hence the -1: from 100 with length 50 asks for
    // "100-149". The length must be at least 1.
    request.range = QByteArray::number(qulonglong(from)) + '-' + QByteArray::number(qulonglong(from + length - 1));
    return perform(request);
}

S3Client::Answer S3Client::remove(const QString& key) {
    Request request;
    request.method = "DELETE";
    request.key = key;
    return perform(request);
}

S3Client::Answer S3Client::list(const QString& prefix, std::vector<QString>& keys) {
    Request request;
    request.query = "list-type=2&prefix=" + encodedValue(prefix);
    Answer answer = perform(request);
    if (!answer.ok()) return answer;
    QXmlStreamReader xml(answer.body);
    // Found keys are added to what the vector already holds, and nothing is added when the request
    // failed.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Key") keys.push_back(xml.readElementText());
    return answer;
}

S3Client::Answer S3Client::makeBucket() {
    Request request;
    // With neither key nor body, this is a PUT of zero bytes on the bucket's own path.
    request.method = "PUT";
    Answer answer = perform(request);
    // Already there (ours): nothing to make.
    if (answer.status == 409) answer.status = 200;
    return answer;
}

}  // namespace olvo::service
