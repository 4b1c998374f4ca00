/*
 * Each server lives through calls to one bash script, given a verb and a folder: the constructor
 * starts it, the destructor stops it. The folder is the only argument tying later calls to that
 * start. KEY=value lines printed by the start become what the getters return.
 */
#include "tests/service/store_services.h"

#include "tests/support/process.h"

#include <cstdlib>
#include <sstream>

namespace olvo::test {

namespace {

const std::string kScript = std::string(OLVO_SOURCE_DIR) + "/scripts/lib/store_services.sh";

// A folder directly under /tmp that another user (the database's) may enter.
std::filesystem::path freshFolder(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and its result
    // points into pattern.
    char* made = ::mkdtemp(pattern.data());
    if (!made) return {};
    // mkdtemp creates the folder as 0700, which would keep other users out.
    std::filesystem::permissions(made, std::filesystem::perms(0755));
    return made;
}

// The first matching line wins: "S3_ENDPOINT=abc" gives "abc" for S3_ENDPOINT; no match gives an
// empty string.
std::string valueOf(const std::string& out, const std::string& key) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

ProcessResult script(const std::string& verb, const std::filesystem::path& dir) {
    return runProcess({"/bin/bash", kScript, verb, dir.string()});
}

}  // namespace

TestPostgres::TestPostgres() : dir_(freshFolder("olvo-postgres")) {
    const ProcessResult started = script("start-postgres", dir_);
    url_ = valueOf(started.out, "POSTGRES_URL");
    // A missing URL line, not the exit status, marks a failed start.
    if (url_.empty()) failure_ = started.out + started.err;
}

TestPostgres::~TestPostgres() { script("stop-postgres", dir_); }

bool TestPostgres::pause() { return script("pause-postgres", dir_).exitStatus == 0; }
bool TestPostgres::resume() { return script("resume-postgres", dir_).exitStatus == 0; }

TestS3::TestS3() : dir_(freshFolder("olvo-s3")) {
    const ProcessResult started = script("start-s3", dir_);
    endpoint_ = valueOf(started.out, "S3_ENDPOINT");
    credentials_ = valueOf(started.out, "S3_CREDENTIALS");
    if (endpoint_.empty()) failure_ = started.out + started.err;
}

TestS3::~TestS3() { script("stop-s3", dir_); }

bool TestS3::stopGateway() { return script("stop-rgw", dir_).exitStatus == 0; }
bool TestS3::startGateway() { return script("start-rgw", dir_).exitStatus == 0; }

}  // namespace olvo::test
