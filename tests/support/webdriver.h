#pragma once
// A real browser for tests: Debian's Chromium, headless, driven through
// chromedriver's WebDriver HTTP protocol. ChromeDriver is the driver as a
// child process on a free port of this machine; BrowserSession one browser
// with its own empty profile. Every call waits for its answer (the test's
// own event loop turns meanwhile) and says what went wrong in `error`.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>

#include <chrono>
#include <filesystem>
#include <string>

namespace olvo::test {

struct WebDriverAnswer {
    QJsonValue value;
    QString error;  // empty: it worked
    bool ok() const { return error.isEmpty(); }
};

// chromedriver on 127.0.0.1 and a free port; ended with the object.
class ChromeDriver {
public:
    ChromeDriver();
    ~ChromeDriver();
    ChromeDriver(const ChromeDriver&) = delete;
    ChromeDriver& operator=(const ChromeDriver&) = delete;

    // Whether it answers "ready" (false: not installed, or it did not start).
    bool ready() const { return ready_; }
    QString url() const { return url_; }
    // What it printed so far.
    std::string output();

private:
    QProcess process_;
    QString url_;
    bool ready_ = false;
};

class BrowserSession {
public:
    struct Options {
        std::filesystem::path profile;    // an empty folder of the test's own
        std::filesystem::path downloads;  // where downloads land (empty: Chromium's default)
        int width = 1280;
        int height = 1024;
    };
    BrowserSession(const ChromeDriver& driver, const Options& options);
    ~BrowserSession();  // closes the browser
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // Empty when the browser runs, else why it does not.
    QString startError() const { return startError_; }

    WebDriverAnswer navigate(const QString& url);
    WebDriverAnswer currentUrl();
    // The script's return value; `arguments` are its arguments[0…].
    WebDriverAnswer execute(const QString& script, const QJsonArray& arguments = {});
    // The script calls arguments[arguments.length - 1](result) when it is done.
    WebDriverAnswer executeAsync(const QString& script, const QJsonArray& arguments = {});
    // The element reference ({"element-6066-…": id}) of the first match of a CSS selector.
    WebDriverAnswer findElement(const QString& cssSelector);
    WebDriverAnswer click(const QJsonObject& element);
    // A real mouse click (move, press, release) at a point of the viewport, in CSS pixels.
    WebDriverAnswer clickAt(int x, int y);
    // The viewport as PNG bytes (value: base64 text).
    QByteArray screenshotPng(QString& error);
    // The page as it is now, saved as <prefix>_<the running test's name>.png in
    // the working folder, for the one who reads a failure; the file's path.
    QString saveScreenshotOfThisTest(const QString& prefix);

    // Waits, turning the event loop, until the script returns true.
    bool waitUntil(const QString& script, std::chrono::milliseconds limit, QString* lastError = nullptr);

private:
    WebDriverAnswer call(const QByteArray& method, const QString& path, const QJsonObject& body = {});

    QString driverUrl_;
    QString sessionId_;
    QString startError_;
};

}  // namespace olvo::test
