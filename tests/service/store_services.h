#pragma once
// The real parts of a shared archive, started for the test programs that
// need them (scripts/lib/store_services.sh): a PostgreSQL server in a
// throw-away folder, and an S3 store (Ceph's RADOS Gateway on a one-node
// cluster), both on 127.0.0.1 only.

#include <filesystem>
#include <string>

namespace olvo::test {

class TestPostgres {
public:
    TestPostgres();   // started; url() empty when it could not be
    ~TestPostgres();  // stopped, its folder removed
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;
    const std::string& url() const { return url_; }
    const std::string& failure() const { return failure_; }
    bool pause();   // the server stopped, its data kept
    bool resume();  // started again on the same port

private:
    std::filesystem::path dir_;
    std::string url_;
    std::string failure_;
};

class TestS3 {
public:
    TestS3();
    ~TestS3();
    TestS3(const TestS3&) = delete;
    TestS3& operator=(const TestS3&) = delete;
    const std::string& endpoint() const { return endpoint_; }        // http://127.0.0.1:PORT
    const std::filesystem::path& credentials() const { return credentials_; }  // access key, secret key
    const std::string& failure() const { return failure_; }
    bool stopGateway();   // an outage: the gateway ended, the cluster kept
    bool startGateway();

private:
    std::filesystem::path dir_;
    std::string endpoint_;
    std::filesystem::path credentials_;
    std::string failure_;
};

}  // namespace olvo::test
