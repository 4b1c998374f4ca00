#pragma once
// The station's signing key (Ed25519) and the hashes of what it seals.
//
// The secret key is kept as PEM (PKCS #8, the form openssl reads), made on
// first use with mode 0600: it is never logged, served or copied. The public
// key lies beside it as `olvo-signing.pub.pem` (SubjectPublicKeyInfo), so
// anyone can check a manifest with standard tools:
//   openssl pkeyutl -verify -pubin -inkey olvo-signing.pub.pem -rawin -in MANIFEST -sigfile MANIFEST.sig

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace olvo::evidence {

inline constexpr const char* kDefaultKeyFile = "olvo-signing.key";
inline constexpr const char* kPublicKeyFile = "olvo-signing.pub.pem";

using PublicKey = std::array<unsigned char, 32>;

struct SigningKey {
    std::array<unsigned char, 64> secret{};  // libsodium's form: seed and public key
    PublicKey publicKey{};
};

// Lowercase hex SHA-256 of bytes in memory.
std::string sha256Hex(std::string_view bytes);

struct FileDigest {
    std::string sha256;  // lowercase hex
    std::uintmax_t bytes = 0;
};
// The SHA-256 of a file read in pieces; nothing when it cannot be read.
std::optional<FileDigest> digestOfFile(const std::filesystem::path& file);

// The key file a station signs with: the one the service's config names
// (setSigningKeyFile), else `olvo-signing.key` in the station folder.
std::filesystem::path signingKeyFileFor(const std::filesystem::path& stationFolder);
// The service's `signing_key`; an empty path restores the default.
void setSigningKeyFile(const std::filesystem::path& keyFile);

// `olvo-signing.pub.pem` in the key file's folder.
std::filesystem::path publicKeyFileBeside(const std::filesystem::path& keyFile);

// Reads the key, or makes one (0600) when the file is missing, and writes the
// public key beside it when that is missing or differs. `made` tells a new key;
// `loosened` a key file others could read (its mode is set back to 0600).
// Nothing, with `error` set, when it cannot be read or made.
std::optional<SigningKey> loadOrMakeSigningKey(const std::filesystem::path& keyFile, bool& made, bool& loosened,
                                               std::string& error);

std::string publicKeyPem(const PublicKey& key);
// A PEM public key (SubjectPublicKeyInfo of Ed25519); nothing otherwise.
std::optional<PublicKey> parsePublicKeyPem(std::string_view pem);
std::optional<PublicKey> readPublicKeyFile(const std::filesystem::path& file);

// 64 raw bytes: the form `openssl pkeyutl -sigfile` reads.
std::string signDetached(const SigningKey& key, std::string_view message);
bool signatureHolds(const PublicKey& key, std::string_view message, std::string_view signature);

// Written whole: a temporary file beside it, synced, renamed over it, and the
// folder synced. The error, or nothing.
std::error_code writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);
// The whole file; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace olvo::evidence
