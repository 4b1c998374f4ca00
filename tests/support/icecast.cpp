/*
 * Runs a real Icecast server on a local port for the tests, with ffmpeg processes that send it
 * sine tones as MP3. The server object writes its configuration and listener file into a temporary
 * folder, starts the program and polls the port until it connects. A tone source takes its URL
 * from the server and asks it for the port again on each probe, so the server must outlive it. A
 * started source is not yet on air, so tests wait for the mount to answer before they listen.
 */
#include "tests/support/icecast.h"

#include "tests/support/process.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace olvo::test {

namespace {

// Goes into both the server's configuration and sourceUrl(), which must agree for a source to be
// let in.
constexpr char kSourcePassword[] = "olvo-source-test";

// Port 0 makes the system pick a free port. The probe stops listening when it is destroyed on
// return, which leaves the port for Icecast to bind.
quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Whether an HTTP GET of the mount answers 200 (the source is on air).
bool mountAnswers(quint16 port, const std::string& mount) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(500)) return false;
    // The guarded mount's listener, which the other mounts do not ask for.
    const QByteArray listener = QByteArray(IcecastServer::kListener) + ':' + IcecastServer::kListenerPassword;
    socket.write(("GET /" + mount + " HTTP/1.0\r\nAuthorization: Basic " + listener.toBase64().toStdString() + "\r\n\r\n").c_str());
    if (!socket.waitForReadyRead(1000)) return false;
    const QByteArray head = socket.readLine();
    // Only the status line counts, such as "HTTP/1.0 200 OK"; the space keeps the match at the
    // start of a number.
    return head.contains(" 200");
}

}  // namespace

IcecastServer::IcecastServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "olvo-icecast-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data())) return;
    folder_ = pattern;  // removed with the server
    std::filesystem::create_directories(folder_ / "log");
    // Icecast will not run as root: it changes to nobody, who must write its log.
    std::filesystem::permissions(folder_, std::filesystem::perms::all);
    std::filesystem::permissions(folder_ / "log", std::filesystem::perms::all);
    port_ = unusedPort();
    // Icecast's own form of a listener's password: its MD5 in hex.
    writeFileBytes(folder_ / "listeners",
                   std::string(kListener) + ":" +
                       QCryptographicHash::hash(kListenerPassword, QCryptographicHash::Md5).toHex().toStdString() + "\n");
    // When the server has changed to nobody, it reads this file as neither owner nor group, hence
    // the read right for others.
    std::filesystem::permissions(folder_ / "listeners", std::filesystem::perms::owner_all | std::filesystem::perms::others_read);
    const std::string owner = ::geteuid() == 0
                                  ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                                  : "";
    // At the sources' 128 kbit/s, or 16000 bytes a second, the burst of 65535 bytes hands a new
    // listener about 4 seconds of sound at once.
    writeFileBytes(folder_ / "icecast.xml",
                   "<icecast><location>test</location><admin>test@localhost</admin>"
                   "<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>"
                   "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
                   "<source-timeout>3</source-timeout><burst-size>65535</burst-size></limits>"
                   "<authentication><source-password>" + std::string(kSourcePassword) +
                       "</source-password><admin-user>admin</admin-user><admin-password>olvo-admin-test</admin-password>"
                       "</authentication><hostname>127.0.0.1</hostname>"
                       "<mount type=\"normal\"><mount-name>/" + std::string(kGuardedMount) +
                       "</mount-name><authentication type=\"htpasswd\"><option name=\"filename\" value=\"" +
                       (folder_ / "listeners").string() +
                       "\"/><option name=\"allow_duplicate_users\" value=\"1\"/></authentication></mount>"
                       "<listen-socket><port>" + std::to_string(port_) + "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                       "<fileserve>0</fileserve><paths><basedir>/usr/share/icecast2</basedir><logdir>" + (folder_ / "log").string() +
                       "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
                       "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
                       "<security><chroot>0</chroot>" + owner + "</security></icecast>");
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/bin/icecast2"), {QStringLiteral("-c"), QString::fromStdString((folder_ / "icecast.xml").string())});
    if (!process_.waitForStarted(5000)) return;
    // A started process may not be listening yet. Each of the 100 tries takes at most 100 ms to
    // connect plus a 50 ms pause, so this gives up after about 15 seconds.
    for (int i = 0; i < 100 && !ok_; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        ok_ = socket.waitForConnected(100);
        if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The process is ended before its folder is deleted, because it keeps its log there. It gets 5
// seconds to quit by itself.
IcecastServer::~IcecastServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string IcecastServer::listenUrl(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + mount;
}

std::string IcecastServer::sourceUrl(const std::string& mount) const {
    return "icecast://source:" + std::string(kSourcePassword) + "@127.0.0.1:" + std::to_string(port_) + "/" + mount;
}

std::string IcecastServer::log() const { return readFileBytes(folder_ / "log" / "error.log"); }

ToneSource::ToneSource(const IcecastServer& server, const std::string& mount, double hertz)
    : server_(server), mount_(mount) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    // -re sends the tone at playing speed rather than as fast as it can be encoded. For 440 hertz
    // the input reads "sine=f=440:r=44100".
    process_.start(QStringLiteral("/usr/bin/ffmpeg"),
                   {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=f=%1:r=44100").arg(hertz), QStringLiteral("-ac"), QStringLiteral("2"),
                    QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k"),
                    QStringLiteral("-content_type"), QStringLiteral("audio/mpeg"), QStringLiteral("-f"), QStringLiteral("mp3"),
                    QString::fromStdString(server.sourceUrl(mount))});
    process_.waitForStarted(5000);
}

// The time is checked only between probes, and one probe can block for about 1.5 seconds, so the
// call may overrun its limit. With 0 it returns false without probing.
bool ToneSource::waitUntilOnAir(int milliseconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (mountAnswers(server_.port(), mount_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Kills ffmpeg outright, so the stream breaks off without a proper end. A second call does
// nothing.
void ToneSource::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
}

}  // namespace olvo::test
