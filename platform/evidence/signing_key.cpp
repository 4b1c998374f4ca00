/*
 * Keeps an Ed25519 signing key on disk and does the hashing, signing and file writing that a
 * signed record needs. The private key file stores a 32-byte seed in PEM; the key pair is derived
 * from it on each load, and the public half is kept beside it in a PEM file of its own. Making and
 * reading PEM go through one pair of helpers that differ only in label and DER prefix. Functions
 * that return a key, digest or file content give nullopt on failure, while the atomic writer
 * returns an error code. One mutex guards the configured key path, another lets a single caller at
 * a time load or make a key.
 */
#include "platform/evidence/signing_key.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::evidence {

namespace {

// The DER prefixes of Ed25519's PKCS #8 private key (with the 32-byte seed
// after it) and of its SubjectPublicKeyInfo (with the 32-byte key after it).
constexpr unsigned char kPrivatePrefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                            0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr unsigned char kPublicPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b,
                                           0x65, 0x70, 0x03, 0x21, 0x00};

std::mutex keyFileMutex;
// Guarded by keyFileMutex; empty means that no path was set and the station's own folder is used.
std::filesystem::path configuredKeyFile;

bool sodiumReady() {
    // The static runs sodium_init once, even with several threads arriving together. It returns 1
    // when the library was already started, so only a negative result counts as failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string base64(const unsigned char* bytes, std::size_t length) {
    // The encoded length counts a closing NUL, which the resize below cuts off: the 48 bytes of a
    // private key block need 65 characters here and leave 64.
    std::string text(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string pem(const char* label, const unsigned char* prefix, std::size_t prefixLength, const unsigned char* key,
                std::size_t keyLength) {
    std::string der(reinterpret_cast<const char*>(prefix), prefixLength);
    der.append(reinterpret_cast<const char*>(key), keyLength);
    return std::string("-----BEGIN ") + label + "-----\n" +
           base64(reinterpret_cast<const unsigned char*>(der.data()), der.size()) + "\n-----END " + label + "-----\n";
}

// The key bytes of a PEM block whose DER is `prefix` followed by 32 bytes.
std::optional<std::array<unsigned char, 32>> keyOfPem(std::string_view text, const char* label,
                                                      const unsigned char* prefix, std::size_t prefixLength) {
    const std::string begin = std::string("-----BEGIN ") + label + "-----";
    const std::string end = std::string("-----END ") + label + "-----";
    const auto from = text.find(begin);
    const auto to = text.find(end);
    // An END line before the BEGIN line is refused here, as the length computed below would
    // otherwise wrap around.
    if (from == std::string_view::npos || to == std::string_view::npos || to < from) return std::nullopt;
    // The decoder is given no characters to ignore and fails on any it does not know, so line
    // breaks and blanks are dropped first.
    std::string body;
    for (char c : text.substr(from + begin.size(), to - from - begin.size()))
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body += c;
    // Room for the longest block expected, 16 bytes of prefix and 32 of key; one that decodes to
    // more than 64 bytes makes the decoder fail. The length is compared before the prefix, so
    // memcmp looks only at decoded bytes.
    unsigned char der[64];
    std::size_t length = 0;
    if (sodium_base642bin(der, sizeof der, body.data(), body.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != prefixLength + 32 || std::memcmp(der, prefix, prefixLength) != 0)
        return std::nullopt;
    std::array<unsigned char, 32> key{};
    std::memcpy(key.data(), der + prefixLength, 32);
    sodium_memzero(der, sizeof der);
    return key;
}

std::string errnoText() { return std::strerror(errno); }

bool syncFolderOf(const std::filesystem::path& file) {
    // A bare file name has an empty parent path, which cannot be opened, so the current folder
    // stands in for it.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// The secret key file made new: created 0600 and never wider, so the key is
// never readable by others, not even for a moment.
bool writeSecretKeyFile(const std::filesystem::path& file, const std::string& text, std::string& error) {
    // O_EXCL makes this fail when the name already exists, so a key in place is never overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errnoText();
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (!written) error = errnoText();
    ::close(fd);
    // A partly written file must not stay: the next load would find it, take it for the key and
    // fail to parse it instead of making a new one.
    if (!written) ::unlink(file.c_str());
    else syncFolderOf(file);
    return written;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    sodiumReady();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Reads in pieces of 1 MiB, so memory use does not grow with the file. The size is counted from
// the bytes hashed, not asked of the file system, so both describe the same content. A symbolic
// link as the last part of the path gives nullopt.
std::optional<FileDigest> digestOfFile(const std::filesystem::path& file) {
    sodiumReady();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(1 << 20);
    FileDigest digest;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
        digest.bytes += static_cast<std::uintmax_t>(got);
    }
    ::close(fd);
    unsigned char bytes[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, bytes);
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    digest.sha256 = hex;
    return digest;
}

std::filesystem::path signingKeyFileFor(const std::filesystem::path& stationFolder) {
    std::lock_guard lock(keyFileMutex);
    return configuredKeyFile.empty() ? stationFolder / kDefaultKeyFile : configuredKeyFile;
}

// Affects only later calls of signingKeyFileFor; an empty path brings back the default in the
// station's folder.
void setSigningKeyFile(const std::filesystem::path& keyFile) {
    std::lock_guard lock(keyFileMutex);
    configuredKeyFile = keyFile;
}

std::filesystem::path publicKeyFileBeside(const std::filesystem::path& keyFile) {
    return keyFile.parent_path() / kPublicKeyFile;
}

std::optional<SigningKey> loadOrMakeSigningKey(const std::filesystem::path& keyFile, bool& made, bool& loosened,
                                               std::string& error) {
    // One station at a time: stations sharing the service's key make it once.
    static std::mutex making;
    // A second caller waits here, then finds the file the first one made and loads it.
    std::lock_guard lock(making);
    made = loosened = false;
    if (!sodiumReady()) {
        error = "libsodium cannot be started";
        return std::nullopt;
    }
    SigningKey key;
    struct stat status {};
    if (::stat(keyFile.c_str(), &status) != 0) {
        // Only a file that does not exist leads to a new key. Any other failure, such as a folder
        // that may not be searched, is reported, since a key may well be there.
        if (errno != ENOENT) {
            error = errnoText();
            return std::nullopt;
        }
        unsigned char seed[crypto_sign_SEEDBYTES];
        randombytes_buf(seed, sizeof seed);
        crypto_sign_seed_keypair(key.publicKey.data(), key.secret.data(), seed);
        std::string text = pem("PRIVATE KEY", kPrivatePrefix, sizeof kPrivatePrefix, seed, sizeof seed);
        sodium_memzero(seed, sizeof seed);
        const bool written = writeSecretKeyFile(keyFile, text, error);
        sodium_memzero(text.data(), text.size());
        if (!written) return std::nullopt;
        made = true;
    } else {
        // Any permission bit for group or others counts: 0640 & 077 leaves 040 and sets the flag,
        // 0600 leaves 0. The flag tells how the file was found, and loading goes on.
        if ((status.st_mode & 077) != 0) {
            loosened = true;
            ::chmod(keyFile.c_str(), 0600);
        }
        std::optional<std::string> text = readWholeFile(keyFile);
        if (!text) {
            error = errnoText();
            return std::nullopt;
        }
        auto seed = keyOfPem(*text, "PRIVATE KEY", kPrivatePrefix, sizeof kPrivatePrefix);
        sodium_memzero(text->data(), text->size());
        if (!seed) {
            error = "not an Ed25519 private key (PEM, PKCS #8)";
            return std::nullopt;
        }
        crypto_sign_seed_keypair(key.publicKey.data(), key.secret.data(), seed->data());
        sodium_memzero(seed->data(), seed->size());
    }
    const std::filesystem::path publicFile = publicKeyFileBeside(keyFile);
    const std::string publicText = publicKeyPem(key.publicKey);
    // A missing or unreadable file compares as nullopt, which differs from any text, so it is
    // written anew just like one holding another key. A matching file is left untouched.
    if (readWholeFile(publicFile) != publicText) {
        if (const std::error_code ec = writeFileAtomically(publicFile, publicText)) {
            error = ec.message();
            return std::nullopt;
        }
        ::chmod(publicFile.c_str(), 0644);
    }
    return key;
}

std::string publicKeyPem(const PublicKey& key) {
    return pem("PUBLIC KEY", kPublicPrefix, sizeof kPublicPrefix, key.data(), key.size());
}

std::optional<PublicKey> parsePublicKeyPem(std::string_view text) {
    return keyOfPem(text, "PUBLIC KEY", kPublicPrefix, sizeof kPublicPrefix);
}

std::optional<PublicKey> readPublicKeyFile(const std::filesystem::path& file) {
    const std::optional<std::string> text = readWholeFile(file);
    if (!text) return std::nullopt;
    return parsePublicKeyPem(*text);
}

std::string signDetached(const SigningKey& key, std::string_view message) {
    sodiumReady();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key.secret.data());
    // The 64 raw bytes, which may include NULs, so the length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
}

bool signatureHolds(const PublicKey& key, std::string_view message, std::string_view signature) {
    sodiumReady();
    // The size is tested first because the verifier takes only a pointer and reads 64 bytes from
    // it.
    return signature.size() == crypto_sign_BYTES &&
           crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
}

// Readers see either the old content or the whole new one, because the bytes go to a temporary
// file that is then renamed over the target. It lies in the same folder, as rename cannot cross
// file systems.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {errno, std::generic_category()};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // The error is copied before close and unlink, which may change errno. A write that
            // takes nothing sets no errno and is reported as a full disk.
            const std::error_code ec(put < 0 ? errno : ENOSPC, std::generic_category());
            ::close(fd);
            ::unlink(temporary.c_str());
            return ec;
        }
        done += static_cast<std::size_t>(put);
    }
    // Synced before the rename, so that after a power loss the final name does not point to
    // content that never reached the disk.
    if (::fsync(fd) != 0) {
        const std::error_code ec(errno, std::generic_category());
        ::close(fd);
        ::unlink(temporary.c_str());
        return ec;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const std::error_code ec(errno, std::generic_category());
        ::unlink(temporary.c_str());
        return ec;
    }
    syncFolderOf(file);
    return {};
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file gives an empty string, not nullopt: inserting nothing marks only the output
    // stream as failed, and that one is not checked.
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace olvo::evidence
