// The dashboard and the day page's new parts in a real headless Chromium
// against a real olvod: a station records a tone from the test sound
// server, its meters follow the tone and an alarm raised on it appears at
// once (GET /events); another station's archive of yesterday holds a 2 s gap
// that zooming finds, and an alarm a search over the days lands on.

#include "tests/platform/audio_test_device.h"
#include "tests/service/archive_fixture.h"
#include "tests/service/olvod_process.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"
#include "tests/support/webdriver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

QString dayText(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

Signal join(const std::vector<Signal>& parts) {
    Signal all;
    for (const Signal& part : parts) all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
    return all;
}

struct Shared {
    TempDir dir;
    QDate yesterday = QDate::currentDate().addDays(-1);
    quint16 port = freePort();
    std::unique_ptr<NullSink> sink;
    std::unique_ptr<Olvod> olvod;
    std::unique_ptr<ChromeDriver> driver;
    std::unique_ptr<BrowserSession> browser;
    std::string error;
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    std::filesystem::path said() const { return dir / "riasztasok.txt"; }
};
Shared* shared = nullptr;

class DashboardBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        coreApplication();
        shared = new Shared;
        shared->sink = std::make_unique<NullSink>("olvod_dash", "Olvod_Dash");
        writeFileBytes(shared->dir / "riaszt.sh",
                       "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" >> '" + shared->said().string() + "'\n");
        std::filesystem::permissions(shared->dir / "riaszt.sh", std::filesystem::perms::owner_all);
        makeStation(shared->dir / "elo", "Élő Rádió", "elo", shared->sink->card(),
                    "continuous = on\ncontinuous_period = 3600\nchannel_dead_seconds = 1\nalarm_command = " +
                        (shared->dir / "riaszt.sh").string() + "\n");
        // Yesterday's archive: 10:00:00–10:00:20, a 2 s gap, 10:00:22–10:00:40; an alarm at 10:30.
        const auto archive = shared->dir / "arch";
        makeStation(archive, "Archív Rádió", "arch", "Nincs ilyen kártya", "continuous = off\n");
        const QDateTime ten(shared->yesterday, QTime(10, 0, 0));
        makeArchiveRecording(archive / "Media", "arch", ten, 20);
        makeArchiveRecording(archive / "Media", "arch", ten.addSecs(22), 18);
        std::filesystem::create_directories(archive / "Log");
        const QString alarmAt = QDateTime(shared->yesterday, QTime(10, 30, 5)).toOffsetFromUtc(
                                    QDateTime(shared->yesterday, QTime(10, 30, 5)).offsetFromUtc()).toString(Qt::ISODateWithMs);
        const QString clearedAt = QDateTime(shared->yesterday, QTime(10, 30, 40)).toOffsetFromUtc(
                                      QDateTime(shared->yesterday, QTime(10, 30, 40)).offsetFromUtc()).toString(Qt::ISODateWithMs);
        writeFileBytes(archive / "Log" / ("arch-" + shared->yesterday.toString(QStringLiteral("yyyyMMdd")).toStdString() + ".alarms"),
                       (alarmAt + "\tphase\traised\tA két csatorna ellentétes fázisban van\n" + clearedAt +
                        "\tphase\tcleared\tA két csatorna fázisa újra rendben van.\n").toStdString());

        shared->olvod = std::make_unique<Olvod>(QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(shared->port),
                                                            QString::fromStdString((shared->dir / "elo").string()),
                                                            QString::fromStdString(archive.string())});
        if (!olvo::test::waitFor([] { return httpGet(shared->port, QStringLiteral("/status")).body.value(QStringLiteral("elo")).toObject()
                                     .value(QStringLiteral("recording")).toBool(); }, 20s)) {
            shared->error = "olvod did not record: " + shared->olvod->output();
            return;
        }
        shared->driver = std::make_unique<ChromeDriver>();
        shared->browser = std::make_unique<BrowserSession>(*shared->driver, BrowserSession::Options{shared->dir / "profile", {}});
        if (!shared->browser->startError().isEmpty())
            shared->error = "the browser did not start: " + shared->browser->startError().toStdString();
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(soundServerRuns());
        ASSERT_TRUE(shared->error.empty()) << shared->error;
    }
    void TearDown() override {
        if (!HasFailure() || !shared->browser) return;
        const QString name = shared->browser->saveScreenshotOfThisTest(QStringLiteral("dashboard_browser_test"));
        std::cerr << "screenshot of the page: " << name.toStdString() << "\n" << shared->olvod->output();
    }
    BrowserSession& browser() { return *shared->browser; }
    QJsonValue run(const QString& script, const QJsonArray& arguments = {}) {
        const WebDriverAnswer answer = browser().execute(script, arguments);
        EXPECT_TRUE(answer.ok()) << answer.error.toStdString() << "\n" << script.toStdString();
        return answer.value;
    }
    double meter(const QString& which) {
        return run(QStringLiteral("const m = document.querySelector('.card[data-station=elo] [data-meter=' + arguments[0] + ']');"
                                  "return m && m.dataset.value !== '' ? parseFloat(m.dataset.value) : -999"),
                   {which})
            .toDouble();
    }
    bool waitFor(const QString& script, std::chrono::milliseconds limit) { return browser().waitUntil(script, limit); }
};

TEST_F(DashboardBrowserTest, MetersFollowTheToneAndARaisedAlarmAppearsAtOnce) {
    ASSERT_TRUE(browser().navigate(shared->base() + QStringLiteral("/")).ok());
    ASSERT_TRUE(waitFor(QStringLiteral("return !!document.querySelector('.card[data-station=elo]')"), 10s));
    // −6 dBFS, then −20 dBFS, then the right channel dead.
    SignalPlayer player(join({Signal::tone(5, 16384, 16384, 1000), Signal::tone(5, 3277, 3277, 1000),
                              Signal::tone(4, 16384, 0, 1000)}),
                        shared->sink->name());
    const auto meterNear = [&](const QString& which, double value, double within) {
        return waitFor(QStringLiteral("const m = document.querySelector('.card[data-station=elo] [data-meter=%1]');"
                                      "return Math.abs(parseFloat(m.dataset.value) - (%2)) < %3")
                           .arg(which).arg(value).arg(within),
                       6s);
    };
    EXPECT_TRUE(meterNear(QStringLiteral("peak-left"), -6.0, 1.0)) << meter(QStringLiteral("peak-left"));
    EXPECT_TRUE(meterNear(QStringLiteral("short-term"), -6.0, 1.0)) << meter(QStringLiteral("short-term"));
    EXPECT_TRUE(meterNear(QStringLiteral("peak-left"), -20.0, 1.0)) << meter(QStringLiteral("peak-left"));
    EXPECT_TRUE(meterNear(QStringLiteral("short-term"), -20.0, 1.5)) << meter(QStringLiteral("short-term"));
    // The alarm command is told, and the dashboard shows it without a reload.
    ASSERT_TRUE(olvo::test::waitFor([] {
        return std::filesystem::exists(shared->said()) &&
               readFileBytes(shared->said()).find("channel_dead|raised") != std::string::npos;
    }, 10s)) << shared->olvod->output();
    EXPECT_TRUE(waitFor(QStringLiteral("return !!document.querySelector('.card[data-station=elo] li[data-alarm=channel_dead]')"), 2s));
    EXPECT_TRUE(run(QStringLiteral("return document.querySelector('.card[data-station=elo] li[data-alarm=channel_dead]').textContent"))
                    .toString().contains(QStringLiteral("jobb csatorna")));
    EXPECT_EQ(player.finish(), 0);
}

TEST_F(DashboardBrowserTest, ZoomingFindsATwoSecondGap) {
    ASSERT_TRUE(browser().navigate(shared->base() + QStringLiteral("/day?station=arch&date=") + dayText(shared->yesterday)).ok());
    ASSERT_TRUE(waitFor(QStringLiteral("return document.getElementById('loading').hidden"), 10s));
    // On the whole day the gap is a sliver (2 s of 86 400).
    const QString gapWidth = QStringLiteral(
        "const g = [...document.querySelectorAll('#bar > .gap')].find(e => +e.dataset.from > 36000 && +e.dataset.to < 36030);"
        "return g && !g.hidden ? g.getBoundingClientRect().width : -1");
    ASSERT_TRUE(waitFor(QStringLiteral("return document.querySelectorAll('#bar > .gap').length >= 3"), 5s));
    const double dayWidth = run(gapWidth).toDouble();
    EXPECT_GE(dayWidth, 2.9) << "a gap stays a visible piece on the whole day";
    // The hour, then the minute around 10:00.
    run(QStringLiteral("pointed = 36010; document.getElementById('zoom-hour').click();"));
    const double hourWidth = run(gapWidth).toDouble();
    run(QStringLiteral("pointed = 36010; document.getElementById('zoom-minute').click();"));
    const double minuteWidth = run(gapWidth).toDouble();
    const double barWidth = run(QStringLiteral("return document.getElementById('bar').getBoundingClientRect().width")).toDouble();
    EXPECT_GE(hourWidth, 2.9);
    EXPECT_NEAR(minuteWidth, barWidth * 2 / 60, 2.0) << "2 s of the minute";
    EXPECT_EQ(run(QStringLiteral("return document.getElementById('zoom-range').textContent")).toString(),
              QStringLiteral("10:00:00 – 10:01:00"));
    EXPECT_TRUE(run(QStringLiteral("return [...document.querySelectorAll('#bar > .gap')].some(e => !e.hidden && e.title.includes('10:00:20 – 10:00:22'))"))
                    .toBool());
    // The original files are offered for download.
    const QString href = run(QStringLiteral("return document.querySelector('#recordings a.original').href")).toString();
    EXPECT_TRUE(href.contains(QStringLiteral("recording?station=arch&file=arch-"))) << href.toStdString();
}

TEST_F(DashboardBrowserTest, ASearchOverTheDaysLandsOnTheAlarm) {
    ASSERT_TRUE(browser().navigate(shared->base() + QStringLiteral("/day?station=arch&date=") + dayText(QDate::currentDate())).ok());
    ASSERT_TRUE(waitFor(QStringLiteral("return document.getElementById('loading').hidden"), 10s));
    run(QStringLiteral("document.getElementById('search-gaps').checked = false;"
                       "document.getElementById('search-go').click();"));
    ASSERT_TRUE(waitFor(QStringLiteral("return !!document.querySelector('#search-results a[data-kind=alarm]')"), 10s));
    const QString link = run(QStringLiteral("return document.querySelector('#search-results a[data-kind=alarm]').href")).toString();
    EXPECT_TRUE(link.contains(QStringLiteral("date=") + dayText(shared->yesterday) + QStringLiteral("&at=10:30:05"))) << link.toStdString();
    run(QStringLiteral("document.querySelector('#search-results a[data-kind=alarm]').click()"));
    ASSERT_TRUE(waitFor(QStringLiteral("return location.search.includes('at=10:30:05') && document.getElementById('loading').hidden"), 10s));
    // Opened at that minute, the alarm marked on the bar.
    ASSERT_TRUE(waitFor(QStringLiteral("return !!document.querySelector('#alarm-row > .alarm.selected')"), 5s));
    EXPECT_EQ(run(QStringLiteral("return document.getElementById('zoom-range').textContent")).toString(),
              QStringLiteral("10:30:00 – 10:31:00"));
    EXPECT_FALSE(run(QStringLiteral("return document.querySelector('#alarm-row > .alarm.selected').hidden")).toBool());
}

}  // namespace
}  // namespace olvo::test
