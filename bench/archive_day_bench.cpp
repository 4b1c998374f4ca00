// The archive's day and a one-hour clip plan read from the catalogue, for a
// group of stations holding months of hourly files (synthetic rows), and a
// recorder's own day read from the catalogue and the day's files: each read
// "cold" (a new connection, a new reader: nothing of the station in memory),
// for archives of growing length, so a figure that grows with the archive
// shows. Prints milliseconds.
//
//   archive_day_bench [--stations 200] [--days 90] [--asks 200] [--postgresql URL]

#include "service/archive_reader.h"
#include "service/catalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

using namespace olvo::service;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median = 0, p95 = 0, max = 0;
};

Figures figuresOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    if (times.empty()) return {};
    return {times[times.size() / 2], times[times.size() * 95 / 100], times.back()};
}

QString nameOf(const QString& station, const QDateTime& start) {
    return station + u'-' + start.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral("-010000-R64.wmv");
}

const QDate kFirstDay(2026, 1, 1);

// Hourly rows for every station and day, one transaction a station.
void fill(Catalogue& catalogue, int stations, int days, const std::filesystem::path& media = {}) {
    QString error;
    for (int s = 0; s < stations; ++s) {
        const QString station = QStringLiteral("st%1").arg(s, 3, 10, QLatin1Char('0'));
        catalogue.putStation({station, station, "/srv/" + station.toStdString(), media.empty() ? std::filesystem::path("/srv/" + station.toStdString() + "/Media") : media,
                              QStringLiteral("recorder"), QStringLiteral("s3://archive/group")},
                             error);
        std::vector<CataloguedRecording> rows;
        for (int d = 0; d < days; ++d)
            for (int h = 0; h < 24; ++h) {
                CataloguedRecording row;
                const QDateTime start(kFirstDay.addDays(d), QTime(h, 0));
                row.recording.file = (media.empty() ? std::filesystem::path("/srv/Media") : media) / nameOf(station, start).toStdString();
                row.recording.start = start.addMSecs(3);
                row.recording.startMicros = start.toMSecsSinceEpoch() * 1000 + 3017;
                row.recording.exactStart = true;
                row.recording.seconds = 3600.0 - 0.004;
                row.recording.namedSeconds = 3600;
                row.recording.bytes = 34'567'890;
                row.sha256 = std::string(64, 'c');
                row.storeKey = QStringLiteral("group/") + station + u'/' + nameOf(station, start);
                if (!media.empty()) {
                    std::error_code ec;
                    row.recording.bytes = std::filesystem::file_size(row.recording.file, ec);
                    row.changed = static_cast<std::int64_t>(std::filesystem::last_write_time(row.recording.file, ec).time_since_epoch().count());
                }
                rows.push_back(row);
            }
        if (!catalogue.putRecordings(station, rows, {}, error)) {
            std::fprintf(stderr, "cannot write the catalogue: %s\n", qPrintable(error));
            std::exit(1);
        }
    }
}

struct Asked {
    Figures day, plan;
    std::size_t recordings = 0;
};

// Random days of random stations, each through a new connection and reader.
Asked ask(const CatalogueAddress& address, int stations, int days, int asks, bool local,
          const std::filesystem::path& media = {}) {
    std::mt19937 random(42);
    std::vector<double> dayTimes, planTimes;
    Asked asked;
    // Opened once, as olvod opens it at its start.
    QString said;
    auto catalogue = std::make_shared<Catalogue>(address, said);
    for (int i = 0; i < asks; ++i) {
        const QString station = QStringLiteral("st%1").arg(static_cast<int>(random() % stations), 3, 10, QLatin1Char('0'));
        const QDate date = kFirstDay.addDays(static_cast<int>(random() % days));
        // Each ask on a thread of its own: a new connection, nothing cached.
        std::thread([&] {
        const auto start = Clock::now();
        std::unique_ptr<ArchiveReader> reader;
        if (local) reader = std::make_unique<LocalArchiveReader>(media, station, catalogue);
        else reader = std::make_unique<CatalogueArchiveReader>(catalogue, station);
        const ArchiveDay day = reader->day(date, QDateTime(date.addDays(1), QTime(0, 0)), {});
        dayTimes.push_back(msSince(start));
        asked.recordings += day.recordings.size();
        const QDateTime from(date, QTime(14, 20)), to(date, QTime(15, 20));
        const auto planned = Clock::now();
        const ClipPlan plan = planClip(reader->recordingsFor(from, to, {}), from, to);
        planTimes.push_back(msSince(planned));
        if (plan.pieces.size() != 2) std::fprintf(stderr, "unexpected plan of %zu pieces\n", plan.pieces.size());
        }).join();
    }
    asked.day = figuresOf(dayTimes);
    asked.plan = figuresOf(planTimes);
    return asked;
}

void print(const char* what, int stations, int days, const Asked& asked, int asks) {
    std::printf("%-34s %4d stations x %4d days: day median %6.2f ms, p95 %6.2f, max %6.2f; 1 h clip plan median %5.2f ms, max %5.2f (%.1f recordings a day)\n",
                what, stations, days, asked.day.median, asked.day.p95, asked.day.max, asked.plan.median, asked.plan.max,
                static_cast<double>(asked.recordings) / asks);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int stations = 200, days = 90, asks = 200;
    QString postgresql;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--stations")) stations = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--days")) days = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--asks")) asks = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--postgresql")) postgresql = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();

    // The group's catalogue: every station's day from the front.
    QString error, said;
    CatalogueAddress address;
    if (postgresql.isEmpty()) {
        address = *parseCatalogueAddress(QStringLiteral("sqlite:group.db"), folder, error);
    } else {
        const auto given = parseCatalogueAddress(postgresql, folder, error);
        if (!given) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        address = *given;
    }
    auto start = Clock::now();
    {
        Catalogue catalogue(address, said);
        fill(catalogue, stations, days);
    }
    std::printf("%s: %d recordings written in %.1f s\n", qPrintable(address.text()), stations * days * 24, msSince(start) / 1000);
    print("front, from the catalogue", stations, days, ask(address, stations, days, asks, false), asks);

    // Flat as the archive grows: one station's archive of 30 to 360 days.
    for (const int length : {30, 90, 360}) {
        const auto one = *parseCatalogueAddress(QStringLiteral("sqlite:one-%1.db").arg(length), folder, error);
        {
            Catalogue catalogue(one, said);
            fill(catalogue, 1, length);
        }
        print("front, one station", 1, length, ask(one, 1, length, asks, false), asks);
    }

    // The recorder's own day: the catalogue and the day's files (empty files
    // of the recordings' names: their rows match, nothing is opened).
    for (const int length : {30, 90, 360}) {
        const std::filesystem::path media = folder / ("media-" + std::to_string(length));
        std::filesystem::create_directories(media);
        for (int d = 0; d < length; ++d)
            for (int h = 0; h < 24; ++h)
                std::ofstream(media / nameOf(QStringLiteral("st000"), QDateTime(kFirstDay.addDays(d), QTime(h, 0))).toStdString()) << "x";
        const auto local = *parseCatalogueAddress(QStringLiteral("sqlite:local-%1.db").arg(length), folder, error);
        {
            Catalogue catalogue(local, said);
            fill(catalogue, 1, length, media);
        }
        print("recorder, catalogue + day's files", 1, length, ask(local, 1, length, asks, true, media), asks);
    }
    return 0;
}
