// The archive in a real browser: olvod serves a station whose media folder
// holds yesterday's recordings (10:00:00–10:00:20, 10:00:20–10:00:40, a gap,
// 10:01:00–10:01:20), and Debian's Chromium, headless, driven through
// chromedriver, loads its day page: the bar with the gaps, the table, a click
// that plays from its second into the test sound server, the download form,
// the day links, the station list and the server's errors.

#include "service/web_pages.h"
#include "tests/platform/audio_test_device.h"
#include "tests/service/archive_fixture.h"
#include "tests/service/olvod_process.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"
#include "tests/support/webdriver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <thread>

// Failures show the page's texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDaySeconds = 86400;
constexpr int kWavBytesPerSecond = 44100 * 2 * 2;
constexpr int kWavHeaderBytes = 44;
// The bar is widened to this many CSS pixels a second for the click, so a
// click lands inside the second it means.
constexpr int kPixelsPerSecond = 4;
const QString kStationName = QStringLiteral("Rádió <Egy> & \"Társai\"");

QString dayText(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// The frequency of the left channel of interleaved 16-bit stereo, counted
// between its first and last crossing of zero, and its peak. A crossing
// counts once the wave is well past zero, so the codec's noise in a silence
// counts for nothing.
struct Heard {
    double hz = 0;
    int peak = 0;
};
Heard listen(const std::int16_t* samples, std::size_t frames) {
    constexpr int kThreshold = 1000;
    Heard heard;
    int sign = 0;
    long crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const int sample = samples[2 * i];
        heard.peak = std::max(heard.peak, std::abs(sample));
        const int now = sample > kThreshold ? 1 : sample < -kThreshold ? -1 : sign;
        if (sign != 0 && now != sign) {
            if (crossings++ == 0) first = i;
            last = i;
        }
        sign = now;
    }
    if (crossings > 2) heard.hz = (crossings - 1) / 2.0 / (double(last - first) / 44100);
    return heard;
}

// The sound cut into tenths of a second, each heard on its own: one tenth
// holds one second's tone, or the step from one to the next.
std::vector<Heard> listenByTenths(const std::string& raw) {
    constexpr std::size_t kTenth = 4410;
    const auto* samples = reinterpret_cast<const std::int16_t*>(raw.data());
    std::vector<Heard> tenths;
    for (std::size_t frame = 0; frame + kTenth <= raw.size() / 4; frame += kTenth)
        tenths.push_back(listen(samples + 2 * frame, kTenth));
    return tenths;
}

// What the test sound server's sink plays now, for a moment: the browser
// plays into it.
std::string recordTheSink(double seconds) {
    const char* sink = std::getenv("OLVO_TEST_SINK");
    const ProcessResult recorded = runProcess(
        {"/usr/bin/timeout", "-s", "INT", std::to_string(seconds), "/usr/bin/parec", "--raw", "--format=s16le",
         "--rate=44100", "--channels=2", "--latency-msec=20",
         "--device=" + std::string(sink && *sink ? sink : "olvo_test") + ".monitor"});
    return recorded.out;
}

// One olvod, one chromedriver and one browser for the whole suite: each takes
// a moment to start.
struct Shared {
    TempDir dir;
    QDate yesterday = QDate::currentDate().addDays(-1);
    quint16 port = freePort();
    std::unique_ptr<Olvod> olvod;
    std::unique_ptr<ChromeDriver> driver;
    std::unique_ptr<BrowserSession> browser;
    std::string error;  // why the suite cannot run

    QDate damagedDay() const { return yesterday.addDays(-3); }
    QDate overlapDay() const { return yesterday.addDays(-5); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    std::filesystem::path downloads() const { return dir / "downloads"; }
};
Shared* shared = nullptr;

class BrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        coreApplication();
        shared = new Shared;
        const auto station = shared->dir / "egy";
        // On a card this machine does not have: the station is not armed, its archive is served all the same.
        makeStation(station, kStationName.toStdString(), "egy", "Nincs ilyen kártya", "continuous = off\n");
        const QDateTime ten(shared->yesterday, QTime(10, 0, 0));
        makeArchiveRecording(station / "Media", "egy", ten, 20);
        makeArchiveRecording(station / "Media", "egy", ten.addSecs(20), 20);
        makeArchiveRecording(station / "Media", "egy", ten.addSecs(60), 20);
        // Two recordings that both claim 12:00:10–12:00:20 (a clock set back).
        makeArchiveRecording(station / "Media", "egy", QDateTime(shared->overlapDay(), QTime(12, 0, 0)), 20);
        makeArchiveRecording(station / "Media", "egy", QDateTime(shared->overlapDay(), QTime(12, 0, 10)), 20);
        // A file named as a recording whose sound cannot be read.
        writeFileBytes(station / "Media" / ("egy-" + shared->damagedDay().toString(QStringLiteral("yyyyMMdd")).toStdString() +
                                            "-120000-000020-R64.wmv"),
                       "not a recording");
        std::filesystem::create_directories(shared->downloads());

        shared->olvod = std::make_unique<Olvod>(QStringList{QStringLiteral("--http"),
                                                            QStringLiteral("127.0.0.1:%1").arg(shared->port),
                                                            QString::fromStdString(station.string())});
        if (!waitFor([] { return httpGet(shared->port, QStringLiteral("/status")).code == 200; }, 20s)) {
            shared->error = "olvod did not answer: " + shared->olvod->output();
            return;
        }
        shared->driver = std::make_unique<ChromeDriver>();
        shared->browser = std::make_unique<BrowserSession>(
            *shared->driver, BrowserSession::Options{shared->dir / "profile", shared->downloads()});
        if (!shared->browser->startError().isEmpty())
            shared->error = "the browser did not start: " + shared->browser->startError().toStdString() + "\n" +
                            shared->driver->output();
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(soundServerRuns());
        ASSERT_TRUE(shared->error.empty()) << shared->error;
    }
    // What the page looked like when a test failed, for the one who reads the failure.
    void TearDown() override {
        if (!HasFailure() || !shared->browser) return;
        const QString name = shared->browser->saveScreenshotOfThisTest(QStringLiteral("browser_test"));
        std::cerr << "screenshot of the page: " << name.toStdString() << "\n" << shared->olvod->output();
    }

    BrowserSession& browser() { return *shared->browser; }
    QString dayUrl(const QString& station, const QDate& day) const {
        return shared->base() + QStringLiteral("/day?station=%1&date=%2").arg(station, dayText(day));
    }
    QString stamp(const QString& time) const { return dayText(shared->yesterday) + QLatin1Char('T') + time; }

    // Opens a page and waits until it has its archive (or its error).
    void open(const QString& url) {
        ASSERT_TRUE(browser().navigate(url).ok()) << url.toStdString();
        QString error;
        ASSERT_TRUE(browser().waitUntil(QStringLiteral("return document.getElementById('loading').hidden"), 10s, &error))
            << "the page did not load its archive: " << error.toStdString();
    }
    QJsonValue run(const QString& script, const QJsonArray& arguments = {}) {
        const WebDriverAnswer answer = browser().execute(script, arguments);
        EXPECT_TRUE(answer.ok()) << answer.error.toStdString() << "\n" << script.toStdString();
        return answer.value;
    }
    QString errorShown() {
        return run(QStringLiteral("const e = document.getElementById('error'); return e.hidden ? '' : e.textContent"))
            .toString();
    }
    // The bar's pieces of one kind: [left %, width %] each, left to right.
    std::vector<std::pair<double, double>> piecesOf(const QString& kind) {
        const QJsonArray pieces =
            run(QStringLiteral("return [...document.querySelectorAll('#bar > .' + arguments[0])]"
                               ".map(e => [parseFloat(e.style.left), parseFloat(e.style.width)])"
                               ".sort((a, b) => a[0] - b[0])"),
                {kind})
                .toArray();
        std::vector<std::pair<double, double>> result;
        for (const QJsonValue& piece : pieces) result.emplace_back(piece[0].toDouble(), piece[1].toDouble());
        return result;
    }
    // Sets a field of the download form as typing would.
    void setField(const QString& id, const QString& value) {
        run(QStringLiteral("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                           "e.dispatchEvent(new Event('input', {bubbles: true}));"
                           "e.dispatchEvent(new Event('change', {bubbles: true}));"),
            {id, value});
    }
    QString downloadHref() {
        return run(QStringLiteral("return document.getElementById('download-link').getAttribute('href') || ''")).toString();
    }
};

double percentOf(int second) { return 100.0 * second / kDaySeconds; }
int at(int h, int m, int s) { return h * 3600 + m * 60 + s; }

// [from, to) of the day, as the bar should show it.
struct Stretch {
    int from, to;
};

void expectPieces(const std::vector<std::pair<double, double>>& pieces, const std::vector<Stretch>& expected,
                  const char* kind) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(pieces.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(pieces[k].first, percentOf(expected[k].from), 0.01);
        EXPECT_NEAR(pieces[k].second, percentOf(expected[k].to - expected[k].from), 0.01);
    }
}

TEST_F(BrowserTest, TheDayShowsItsRecordingsAndItsGaps) {
    open(dayUrl(QStringLiteral("egy"), shared->yesterday));
    EXPECT_EQ(errorShown(), QString());

    expectPieces(piecesOf(QStringLiteral("recorded")),
                 {{at(10, 0, 0), at(10, 0, 20)}, {at(10, 0, 20), at(10, 0, 40)}, {at(10, 1, 0), at(10, 1, 20)}},
                 "recorded");
    EXPECT_TRUE(piecesOf(QStringLiteral("writing")).empty()) << "nothing is written on a past day";
    expectPieces(piecesOf(QStringLiteral("gap")),
                 {{0, at(10, 0, 0)}, {at(10, 0, 40), at(10, 1, 0)}, {at(10, 1, 20), kDaySeconds}}, "gap");
    EXPECT_EQ(run(QStringLiteral("return [...document.querySelectorAll('#ticks > span')].map(e => e.textContent).join(' ')"))
                  .toString(),
              QStringLiteral("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24"));
    EXPECT_TRUE(run(QStringLiteral("return document.querySelectorAll('#bar > .gap')[1].title"))
                    .toString()
                    .contains(QStringLiteral("10:00:40 – 10:01:00")));

    const QJsonArray rows =
        run(QStringLiteral("return [...document.querySelectorAll('#recordings tbody tr')]"
                           ".map(r => [...r.cells].slice(0, 4).map(c => c.textContent))"))
            .toArray();
    ASSERT_EQ(rows.size(), 3);
    const QString day = shared->yesterday.toString(QStringLiteral("yyyyMMdd"));
    const QStringList starts{QStringLiteral("10:00:00"), QStringLiteral("10:00:20"), QStringLiteral("10:01:00")};
    const QStringList names{QStringLiteral("100000"), QStringLiteral("100020"), QStringLiteral("100100")};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(rows[k][0].toString(), starts[k]);
        EXPECT_EQ(rows[k][1].toString(), QStringLiteral("00:00:20"));
        EXPECT_EQ(rows[k][3].toString(), QStringLiteral("egy-%1-%2-000020-R64.wmv").arg(day, names[k]));
    }
    EXPECT_EQ(run(QStringLiteral("return [...document.querySelectorAll('#gaps li')].map(e => e.textContent)")).toArray(),
              (QJsonArray{QStringLiteral("00:00:00 – 10:00:00 (10:00:00)"),
                          QStringLiteral("10:00:40 – 10:01:00 (00:00:20)"),
                          QStringLiteral("10:01:20 – 24:00:00 (13:58:40)")}));
    EXPECT_TRUE(run(QStringLiteral("return document.getElementById('no-recordings').hidden")).toBool());
    // The station's name as text, never as markup.
    EXPECT_TRUE(run(QStringLiteral("return document.getElementById('title').textContent")).toString().startsWith(kStationName));
}

// Time two recordings both claim is shown over the bar and listed with the
// file a clip takes; a day without any shows neither.
TEST_F(BrowserTest, TimeTwoRecordingsClaimIsShownWithTheFileAClipTakes) {
    open(dayUrl(QStringLiteral("egy"), shared->yesterday));
    EXPECT_TRUE(piecesOf(QStringLiteral("overlap")).empty());
    EXPECT_TRUE(run(QStringLiteral("return document.getElementById('overlaps-part').hidden")).toBool());

    open(dayUrl(QStringLiteral("egy"), shared->overlapDay()));
    EXPECT_EQ(errorShown(), QString());
    expectPieces(piecesOf(QStringLiteral("overlap")), {{at(12, 0, 10), at(12, 0, 20)}}, "overlap");
    const QString day = shared->overlapDay().toString(QStringLiteral("yyyyMMdd"));
    const QString earlier = QStringLiteral("egy-%1-120000-000020-R64.wmv").arg(day);
    const QString later = QStringLiteral("egy-%1-120010-000020-R64.wmv").arg(day);
    EXPECT_EQ(run(QStringLiteral("return [...document.querySelectorAll('#overlaps li')].map(e => e.textContent)")).toArray(),
              (QJsonArray{QStringLiteral("12:00:10 – 12:00:20 (00:00:10): %1 és %2; a kivágás: %2").arg(earlier, later)}));
    EXPECT_FALSE(run(QStringLiteral("return document.getElementById('overlap-legend').hidden")).toBool());
    // The recordings stay two, neither cut.
    expectPieces(piecesOf(QStringLiteral("recorded")), {{at(12, 0, 0), at(12, 0, 20)}, {at(12, 0, 10), at(12, 0, 30)}},
                 "recorded");
}

TEST_F(BrowserTest, AClickOnTheBarPlaysFromThatSecond) {
    open(dayUrl(QStringLiteral("egy"), shared->yesterday));
    const int clicked = at(10, 0, 25);
    // The bar widened so that a pixel is a quarter second, scrolled so the second is in view;
    // the click lands three quarters into the second, which is still that second.
    const QJsonArray point =
        run(QStringLiteral("const [second, perSecond] = arguments; const bar = document.getElementById('bar');"
                           "bar.style.width = (86400 * perSecond) + 'px';"
                           "let box = bar.getBoundingClientRect();"
                           "window.scrollBy(box.left + second * perSecond - innerWidth / 2, 0);"
                           "box = bar.getBoundingClientRect();"
                           "return [Math.round(box.left + second * perSecond + perSecond * 3 / 4), Math.round(box.top + box.height / 2)];"),
            {clicked, kPixelsPerSecond})
            .toArray();
    ASSERT_EQ(point.size(), 2);
    const WebDriverAnswer click = browser().clickAt(point[0].toInt(), point[1].toInt());
    ASSERT_TRUE(click.ok()) << click.error.toStdString();

    const QUrl src(run(QStringLiteral("return document.getElementById('player').src")).toString());
    // Played, not exported: the player's own route, always Ogg Opus.
    EXPECT_EQ(src.path(), QStringLiteral("/play"));
    const QUrlQuery query(src);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("station")), QStringLiteral("egy"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("from")), stamp(QStringLiteral("10:00:25")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("to")), stamp(QStringLiteral("11:00:25")));
    EXPECT_EQ(run(QStringLiteral("return document.getElementById('playing').textContent")).toString(),
              QStringLiteral("Lejátszás innen: 10:00:25"));

    QString error;
    ASSERT_TRUE(browser().waitUntil(QStringLiteral("const p = document.getElementById('player');"
                                                   "return !p.error && !p.paused && p.currentTime > 0.5"),
                                    15s, &error))
        << error.toStdString() << " "
        << QJsonDocument(run(QStringLiteral("const p = document.getElementById('player');"
                                            "return {readyState: p.readyState, currentTime: p.currentTime,"
                                            " error: p.error && p.error.code, shown: document.getElementById('error').textContent}"))
                             .toObject())
               .toJson(QJsonDocument::Compact)
               .toStdString();

    // What the sound server plays is the tone of the second being played:
    // every second of the recordings has a tone of its own (they repeat every
    // ten seconds). The sink hears the element's second within 0.1 s
    // (measured); with 0.3 s allowed either side, the seconds it may hear
    // while the element plays from `before` to `after` are one or two, and a
    // clip a second early or late is heard outside them.
    const double before = run(QStringLiteral("return document.getElementById('player').currentTime")).toDouble();
    const std::vector<Heard> tenths = listenByTenths(recordTheSink(0.6));
    const double after = run(QStringLiteral("return document.getElementById('player').currentTime")).toDouble();
    ASSERT_LT(after, 14.0) << "the recording ends at 10:00:40; after it the clip is silence";
    constexpr double kLatency = 0.3;
    const int earliest = int(std::floor(before - kLatency)), latest = int(std::floor(after + kLatency));
    // Each tenth's second after the clicked one; a tenth that holds a step
    // from one tone to the next is heard as neither.
    std::vector<int> heard;
    std::string heardText;
    for (const Heard& tenth : tenths) {
        heardText += std::to_string(int(tenth.hz)) + " Hz (peak " + std::to_string(tenth.peak) + ") ";
        for (int offset = -4; offset <= 5 && tenth.peak > 4000; ++offset)
            if (std::abs(tenth.hz - secondTone(clicked + offset)) < 15) heard.push_back(offset);
    }
    ASSERT_GE(tenths.size(), 5u) << "the sink was not recorded";
    const std::string shown = "heard " + heardText + "while playing " + std::to_string(before) + "–" +
                              std::to_string(after) + " s, seconds " + ::testing::PrintToString(heard);
    EXPECT_GE(heard.size() + 2, tenths.size()) << "the tone of the seconds after 10:00:25 reaches the sound server; " << shown;
    for (const int offset : heard) {
        EXPECT_GE(offset, earliest) << shown;
        EXPECT_LE(offset, latest) << shown;
    }
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end())) << "the seconds follow each other; " << shown;
    run(QStringLiteral("document.getElementById('player').pause()"));
    EXPECT_EQ(errorShown(), QString());
}

TEST_F(BrowserTest, TheDownloadFormDeliversTheClipAsAFile) {
    open(dayUrl(QStringLiteral("egy"), shared->yesterday));
    setField(QStringLiteral("clip-from"), QStringLiteral("10:00:10"));
    setField(QStringLiteral("clip-to"), QStringLiteral("10:00:50"));
    setField(QStringLiteral("clip-format"), QStringLiteral("wav"));
    const QUrl href(downloadHref());
    EXPECT_EQ(href.path(), QStringLiteral("/clip"));
    const QUrlQuery query(href);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("from")), stamp(QStringLiteral("10:00:10")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("to")), stamp(QStringLiteral("10:00:50")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("format")), QStringLiteral("wav"));

    // Clicked as a user clicks it: the browser saves the file under the server's name.
    const WebDriverAnswer link = browser().findElement(QStringLiteral("#download-link"));
    ASSERT_TRUE(link.ok()) << link.error.toStdString();
    ASSERT_TRUE(browser().click(link.value.toObject()).ok());
    const std::string name =
        "egy-" + shared->yesterday.toString(QStringLiteral("yyyyMMdd")).toStdString() + "-100010-100050.wav";
    const auto file = shared->downloads() / name;
    const std::uintmax_t expected = kWavHeaderBytes + 40ull * kWavBytesPerSecond;
    // The browser holds the name with an empty file and writes into a
    // .crdownload beside it until the download is done.
    const auto done = [&] {
        const auto names = listFolder(shared->downloads());
        return std::filesystem::exists(file) &&
               std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".crdownload"); });
    };
    EXPECT_TRUE(pumpUntil(done, 20s)) << "downloaded: " << ::testing::PrintToString(listFolder(shared->downloads()));
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(file, ec), expected);
    EXPECT_EQ(readFileBytes(file).substr(0, 4), "RIFF");
}

// The form asks only for a stretch of the shown day that has passed; the
// link is live only then.
struct FormCase {
    const char* name;
    const char* from;
    const char* to;
    const char* format;
    const char* href;  // the query the link asks, or nothing
    const char* hint;  // what the form says instead
};

TEST_F(BrowserTest, TheDownloadFormAsksOnlyForAStretchOfTheDay) {
    open(dayUrl(QStringLiteral("egy"), shared->yesterday));
    const QString day = dayText(shared->yesterday), next = dayText(shared->yesterday.addDays(1));
    const FormCase cases[] = {
        {"WholeSecondsOfTheDay", "10:00:10", "10:00:50", "mp3", "from=%1T10:00:10&to=%1T10:00:50&format=mp3", ""},
        {"MidnightEndsTheDay", "23:00:00", "00:00:00", "opus", "from=%1T23:00:00&to=%2T00:00:00&format=opus", ""},
        {"SubtitlesOfTheStretch", "10:00:00", "10:01:20", "sub", "from=%1T10:00:00&to=%1T10:01:20&format=sub", ""},
        {"EndBeforeStart", "10:00:50", "10:00:10", "wav", "", "A kivágás vége a kezdete után legyen."},
        {"NoEnd", "10:00:10", "", "wav", "", "Adja meg a kivágás kezdetét és végét (óó:pp:mm)."},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        setField(QStringLiteral("clip-from"), QString::fromUtf8(c.from));
        setField(QStringLiteral("clip-to"), QString::fromUtf8(c.to));
        setField(QStringLiteral("clip-format"), QString::fromUtf8(c.format));
        const QString href = downloadHref();
        const QString expected =
            QString::fromUtf8(c.href).replace(QLatin1String("%1"), day).replace(QLatin1String("%2"), next);
        if (expected.isEmpty()) {
            EXPECT_EQ(href, QString());
            EXPECT_EQ(run(QStringLiteral("return document.getElementById('download-hint').textContent")).toString(),
                      QString::fromUtf8(c.hint));
        } else {
            EXPECT_TRUE(href.endsWith(QStringLiteral("/clip?station=egy&") + expected)) << href.toStdString();
        }
    }
}

TEST_F(BrowserTest, ThePreviousDayLinkLeadsToADayWithoutRecordings) {
    open(dayUrl(QStringLiteral("egy"), shared->yesterday));
    const WebDriverAnswer previous = browser().findElement(QStringLiteral("#prev-day"));
    ASSERT_TRUE(previous.ok()) << previous.error.toStdString();
    ASSERT_TRUE(browser().click(previous.value.toObject()).ok());
    const QDate before = shared->yesterday.addDays(-1);
    ASSERT_TRUE(browser().waitUntil(
        QStringLiteral("return location.search.includes('date=%1') && document.getElementById('loading').hidden")
            .arg(dayText(before)),
        10s));
    EXPECT_EQ(errorShown(), QString());
    EXPECT_FALSE(run(QStringLiteral("return document.getElementById('no-recordings').hidden")).toBool());
    EXPECT_EQ(run(QStringLiteral("return document.getElementById('no-recordings').textContent")).toString(),
              QStringLiteral("Nincs felvétel ezen a napon."));
    EXPECT_TRUE(piecesOf(QStringLiteral("recorded")).empty());
    expectPieces(piecesOf(QStringLiteral("gap")), {{0, kDaySeconds}}, "gap");
    EXPECT_EQ(run(QStringLiteral("return document.getElementById('date-input').value")).toString(), dayText(before));
    EXPECT_TRUE(run(QStringLiteral("return document.getElementById('next-day').href")).toString().endsWith(
        QStringLiteral("date=") + dayText(shared->yesterday)));
}

TEST_F(BrowserTest, ARecordingThatCannotBeReadIsListedAsSuch) {
    open(dayUrl(QStringLiteral("egy"), shared->damagedDay()));
    EXPECT_EQ(errorShown(), QString());
    const QJsonArray rows =
        run(QStringLiteral("return [...document.querySelectorAll('#recordings tbody tr')].map(r => [r.cells[0].textContent, r.cells[3].textContent])"))
            .toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("12:00:00"));
    EXPECT_TRUE(rows[0][1].toString().endsWith(QStringLiteral("-120000-000020-R64.wmv (nem olvasható)")))
        << rows[0][1].toString().toStdString();
}

TEST_F(BrowserTest, TheServersRefusalIsShownOnThePage) {
    open(dayUrl(QStringLiteral("nincs"), shared->yesterday));
    const QString shown = errorShown();
    EXPECT_TRUE(shown.contains(QStringLiteral("HTTP 404"))) << shown.toStdString();
    EXPECT_EQ(run(QStringLiteral("return document.querySelectorAll('#bar > .recorded').length")).toInt(), 0);
}

TEST_F(BrowserTest, TheStationListLeadsToTheStationsDay) {
    ASSERT_TRUE(browser().navigate(shared->base() + QStringLiteral("/")).ok());
    const QJsonArray links =
        run(QStringLiteral("return [...document.querySelectorAll('#stations a')].map(a => [a.textContent, a.href])"))
            .toArray();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0][0].toString(), kStationName) << "the name as text, never as markup";
    EXPECT_EQ(links[0][1].toString(), shared->base() + QStringLiteral("/day?station=egy"));
    const WebDriverAnswer link = browser().findElement(QStringLiteral("#stations a"));
    ASSERT_TRUE(link.ok()) << link.error.toStdString();
    ASSERT_TRUE(browser().click(link.value.toObject()).ok());
    // Without a date in its address the page shows the station's today.
    ASSERT_TRUE(browser().waitUntil(QStringLiteral("return location.pathname === '/day' &&"
                                                   " document.getElementById('loading').hidden"),
                                    10s));
    EXPECT_EQ(errorShown(), QString());
    EXPECT_EQ(run(QStringLiteral("return document.getElementById('date-input').value")).toString(),
              dayText(QDate::currentDate()));
    EXPECT_EQ(run(QStringLiteral("return document.querySelectorAll('#recordings tbody tr').length")).toInt(), 0);
}

// With a token the browser asks for it as a password (any user name); the
// page's own requests then go with the password the browser holds.
TEST_F(BrowserTest, WithATokenThePageOpensWithItAsThePassword) {
    const auto station = shared->dir / "tokenes";
    makeStation(station, kStationName.toStdString(), "egy", "Nincs ilyen kártya", "continuous = off\n");
    std::filesystem::copy(shared->dir / "egy" / "Media", station / "Media", std::filesystem::copy_options::recursive);
    writeFileBytes(shared->dir / "olvod.conf", "station = " + station.string() + "\nhttp_token = titok-123\n");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--config"),
                 QString::fromStdString((shared->dir / "olvod.conf").string())});
    ASSERT_TRUE(waitFor([&] { return httpGet(port, QStringLiteral("/status"), "titok-123").code == 200; }, 20s))
        << olvod.output();
    EXPECT_EQ(httpGet(port, QStringLiteral("/archive?station=egy")).code, 401);

    open(QStringLiteral("http://operator:titok-123@127.0.0.1:%1/day?station=egy&date=%2").arg(port).arg(dayText(shared->yesterday)));
    EXPECT_EQ(errorShown(), QString());
    EXPECT_EQ(run(QStringLiteral("return document.querySelectorAll('#recordings tbody tr').length")).toInt(), 3);
    // The clip's address holds no password: the browser refuses to play one that does.
    const QString src = run(QStringLiteral("document.getElementById('clip-from').value = '10:00:10';"
                                           "document.getElementById('clip-to').value = '10:00:12';"
                                           "document.getElementById('clip-to').dispatchEvent(new Event('input'));"
                                           "return document.getElementById('download-link').href")).toString();
    EXPECT_FALSE(src.contains(QStringLiteral("titok"))) << src.toStdString();
    const QJsonObject fetched =
        browser()
            .executeAsync(QStringLiteral("const done = arguments[arguments.length - 1];"
                                         "fetch(arguments[0]).then(r => r.arrayBuffer().then(b => done({status: r.status, bytes: b.byteLength})),"
                                         " e => done({error: String(e)}))"),
                          {src})
            .value.toObject();
    EXPECT_EQ(fetched.value(QStringLiteral("status")).toInt(), 200) << QJsonDocument(fetched).toJson().toStdString();
    EXPECT_EQ(fetched.value(QStringLiteral("bytes")).toInt(), kWavHeaderBytes + 2 * kWavBytesPerSecond);
}

// A token of each role from olvod.conf, each page on an olvod of its own
// (a browser keeps one password per server): a listen token's page plays
// but offers no download, an export token's offers it, an admin's also has
// the settings read again, and says so.
TEST_F(BrowserTest, ThePageOffersOnlyWhatItsTokenMayDo) {
    const auto station = shared->dir / "szerepek";
    makeStation(station, kStationName.toStdString(), "egy", "Nincs ilyen kártya", "continuous = off\n");
    std::filesystem::copy(shared->dir / "egy" / "Media", station / "Media", std::filesystem::copy_options::recursive);
    struct Role {
        const char* role;
        const char* secret;
        bool downloads;
        bool reloads;
    };
    for (const Role& r : {Role{"listen", "hallgato-0123456789abcdef", false, false},
                          Role{"export", "hatosag-0123456789abcdef", true, false},
                          Role{"admin", "mernok-0123456789abcdef", true, true}}) {
        SCOPED_TRACE(r.role);
        const auto config = shared->dir / (std::string(r.role) + ".conf");
        writeFileBytes(config, "station = " + station.string() + "\ntoken = " + r.role + " " + r.role + " " + r.secret + "\n");
        const quint16 port = freePort();
        Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--config"),
                     QString::fromStdString(config.string())});
        ASSERT_TRUE(waitFor([&] { return httpGet(port, QStringLiteral("/status"), r.secret).code == 200; }, 20s))
            << olvod.output();
        open(QStringLiteral("http://operator:%1@127.0.0.1:%2/day?station=egy&date=%3").arg(QLatin1String(r.secret)).arg(port).arg(dayText(shared->yesterday)));
        EXPECT_EQ(errorShown(), QString());
        const auto shown = [&](const char* id) {
            return run(QStringLiteral("const e = document.getElementById(arguments[0]); return e.getClientRects().length > 0"),
                       {QLatin1String(id)})
                .toBool();
        };
        EXPECT_EQ(shown("download-link"), r.downloads);
        EXPECT_EQ(shown("clip-format"), r.downloads);
        EXPECT_EQ(shown("reload"), r.reloads);
        EXPECT_EQ(run(QStringLiteral("const a = document.querySelector('#recordings a.original');"
                                     "return a !== null && a.getClientRects().length > 0"))
                      .toBool(),
                  r.downloads)
            << "an original file is an export";
        EXPECT_TRUE(shown("play-from-field")) << "every token plays";
        EXPECT_EQ(run(QStringLiteral("return document.getElementById('download-title').textContent")).toString(),
                  r.downloads ? QStringLiteral("Kivágás letöltése") : QStringLiteral("Lejátszás megadott időponttól"));
        // Played from the form's start: the player's stretch is served to this token.
        setField(QStringLiteral("clip-from"), QStringLiteral("10:00:05"));
        run(QStringLiteral("document.getElementById('play-from-field').click()"));
        EXPECT_TRUE(browser().waitUntil(QStringLiteral("const p = document.getElementById('player');"
                                                       "return !p.error && p.currentTime > 0.3"),
                                        10s))
            << errorShown().toStdString();
        run(QStringLiteral("document.getElementById('player').pause()"));
        if (r.reloads) {
            run(QStringLiteral("document.getElementById('reload').click()"));
            EXPECT_TRUE(browser().waitUntil(QStringLiteral("return document.getElementById('reload-result').textContent"
                                                           " === 'Beállítások újraolvasva: egy.'"),
                                            10s))
                << errorShown().toStdString();
            EXPECT_TRUE(waitFor([&] { return olvod.output().find("Beállítások újraolvasva (HTTP, admin).") != std::string::npos; }, 10s))
                << olvod.output();
        }
        EXPECT_EQ(olvod.terminate(), 0);
    }
}

// The station list's markup, without a browser: a name is text wherever it stands.
TEST(WebPagesTest, StationNamesAreEscapedAndShortNamesEncoded) {
    const QString page = QString::fromUtf8(service::stationsPage(QJsonArray{
        QJsonObject{{QStringLiteral("station"), QStringLiteral("a&b\"")},
                    {QStringLiteral("name"), QStringLiteral("<script>alert('x')</script>")}}}));
    // The page has a script of its own (the dashboard); the name's never runs.
    EXPECT_FALSE(page.contains(QStringLiteral("<script>alert"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"day?station=a%26b%22\""))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("(a&amp;b&quot;)"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<!--STATIONS-->")));
    EXPECT_TRUE(QString::fromUtf8(service::stationsPage({})).contains(QStringLiteral("Nincs állomás.")));
    EXPECT_TRUE(service::dayPage().startsWith("<!DOCTYPE html>"));
}

}  // namespace
}  // namespace olvo::test
