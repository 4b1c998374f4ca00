#pragma once
// An S3 bucket over HTTP: objects put whole or in parts, their heads read,
// ranges fetched, objects deleted. Every request is signed with AWS
// Signature V4 by libcurl itself (CURLOPT_AWS_SIGV4), and carries the
// SHA-256 of its body, which the store checks before it keeps a byte; the
// credentials never reach a log line. Path-style addresses
// (http://HOST:PORT/BUCKET/KEY), as S3-compatible stores take them.
//
// One client per thread: it keeps one connection to the store open.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olvo::service {

// `archive_store = s3://BUCKET/PREFIX`: nothing, with `error`, when malformed.
struct StoreAddress {
    QString bucket;
    QString prefix;  // without leading or trailing '/'; may be empty
    // The object key of a station's file.
    QString keyOf(const QString& shortName, const QString& fileName) const;
    QString text() const { return QStringLiteral("s3://") + bucket + (prefix.isEmpty() ? QString() : u'/' + prefix); }
};
std::optional<StoreAddress> parseStoreAddress(const QString& text, QString& error);

struct S3Credentials {
    std::string accessKey;
    std::string secretKey;
};
// Two lines: the access key, the secret key. Nothing, with `error`, when the
// file cannot be read or is not of that form (its content never said).
std::optional<S3Credentials> readS3Credentials(const std::filesystem::path& file, QString& error);

struct S3Settings {
    QString endpoint;  // http://HOST:PORT or https://…
    QString region = QStringLiteral("us-east-1");
    S3Credentials credentials;
    QString bucket;
    qint64 maxSendBytesPerSecond = 0;  // 0: as fast as the link goes
    int timeoutSeconds = 60;           // a request that makes no progress this long fails
};

class S3Client {
public:
    explicit S3Client(S3Settings settings);
    ~S3Client();
    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    struct Answer {
        long status = 0;          // 0: no answer (the store could not be reached)
        QString failure;          // what went wrong, for the log
        QByteArray body;
        std::map<QByteArray, QByteArray> headers;  // names in lower case
        bool ok() const { return status >= 200 && status < 300; }
        QByteArray etag() const;  // without its quotes
    };

    // PUT of bytes [offset, offset + length) of `file` as the whole object
    // or as one part (partNumber and uploadId set). `sha256` of those bytes,
    // hex. `metadata`: x-amz-meta-NAME headers (a whole object, or the
    // start of a multipart upload).
    Answer putFile(const QString& key, const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                   const std::string& sha256, const std::map<QString, QString>& metadata = {}, int partNumber = 0,
                   const QString& uploadId = {});
    // Starts a multipart upload; its id in `uploadId`.
    Answer startMultipart(const QString& key, const std::map<QString, QString>& metadata, QString& uploadId);
    // Completes it from the parts' ETags in order (part 1 first).
    Answer completeMultipart(const QString& key, const QString& uploadId, const std::vector<QByteArray>& etags);
    Answer abortMultipart(const QString& key, const QString& uploadId);
    Answer head(const QString& key);
    // Bytes [from, from + length) of the object.
    Answer getRange(const QString& key, std::uint64_t from, std::uint64_t length);
    Answer remove(const QString& key);
    // Keys under a prefix (the first thousand), for the tests and the front.
    Answer list(const QString& prefix, std::vector<QString>& keys);
    // Makes the bucket unless it is there.
    Answer makeBucket();

    const S3Settings& settings() const { return settings_; }

    struct Request;

private:
    Answer perform(Request& request);
    QByteArray urlOf(const QString& key, const QByteArray& query) const;

    S3Settings settings_;
    void* curl_ = nullptr;  // CURL*
};

// SHA-256 and (unless not wanted) MD5 of bytes [offset, offset + length) of a file, hex; nothing
// when it cannot be read to the end.
struct FileDigests {
    std::string sha256;
    QByteArray md5;  // raw
};
std::optional<FileDigests> digestsOf(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                                     bool withMd5 = true);

}  // namespace olvo::service
