#pragma once
// A real Icecast server (Debian's icecast2) on 127.0.0.1 for the tests, and
// the ffmpeg program as its source client playing a known tone: what a
// station's network stream is on the air.

#include <QProcess>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

namespace olvo::test {

class IcecastServer {
public:
    // Started on a free port in a folder of its own; `ok()` says whether it listens.
    IcecastServer();
    ~IcecastServer();
    bool ok() const { return ok_; }
    quint16 port() const { return port_; }
    // http://127.0.0.1:PORT/MOUNT, what a listener opens.
    std::string listenUrl(const std::string& mount) const;
    // The source client's URL (with its password).
    std::string sourceUrl(const std::string& mount) const;
    // A mount whose listeners must give a user and password (HTTP basic
    // authentication): anyone else is answered 401.
    static constexpr const char* kGuardedMount = "guarded.mp3";
    static constexpr const char* kListener = "olvo";
    static constexpr const char* kListenerPassword = "titok-4711";
    std::string log() const;

private:
    std::filesystem::path folder_;
    QProcess process_;
    quint16 port_ = 0;
    bool ok_ = false;
};

// The ffmpeg program feeding a mount with a sine tone in real time, MP3 at 128 kbit/s.
class ToneSource {
public:
    ToneSource(const IcecastServer& server, const std::string& mount, double hertz);
    ~ToneSource() { stop(); }
    // Until the server has the mount (its listeners can connect).
    bool waitUntilOnAir(int milliseconds) const;
    // The source client goes away, as an encoder's machine that failed.
    void stop();

private:
    const IcecastServer& server_;
    std::string mount_;
    QProcess process_;
};

}  // namespace olvo::test
