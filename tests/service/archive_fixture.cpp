/*
 * Makes a recording by having ffmpeg synthesise the sound and picture, under a file name built
 * from the start time and the named length. The tone formula stands twice, in secondTone() for the
 * expected values and in the ffmpeg expression, so the two must change together.
 */
#include "tests/service/archive_fixture.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olvo::test {

double secondTone(int secondOfDay) { return 300.0 + 100.0 * (secondOfDay % 10); }

std::filesystem::path makeArchiveRecording(const std::filesystem::path& media, const std::string& shortName,
                                           const QDateTime& start, double seconds, int namedSeconds) {
    if (namedSeconds < 0) namedSeconds = static_cast<int>(std::lround(seconds));
    std::filesystem::create_directories(media);
    // For example, 3725 seconds become 010205.
    const QString length = QStringLiteral("%1%2%3")
                               .arg(namedSeconds / 3600, 2, 10, QLatin1Char('0'))
                               .arg(namedSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(namedSeconds % 60, 2, 10, QLatin1Char('0'));
    const std::string name = shortName + "-" + start.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + "-" +
                             length.toStdString() + "-R64.wmv";
    const std::filesystem::path file = media / name;
    // t counts from the file's start; the tone follows the wall-clock second.
    const int offset = start.time().msecsSinceStartOfDay() / 1000;
    // A start at 10:00:07 gives offset 36007: 1000 Hz at first, 300 Hz from t = 3. Every tone
    // completes whole cycles by each whole t, so tones change without a jump in phase.
    const std::string tone = "aevalsrc=exprs='0.5*sin(2*PI*(300+100*mod(floor(t+" + std::to_string(offset) +
                             "),10))*t)':channel_layout=stereo:sample_rate=44100:duration=" + std::to_string(seconds);
    // Rounded up so the picture outlasts the sound and -shortest cuts at the sound's end: 7.5 s
    // gets 8 s of picture.
    const std::string picture = "color=c=0x1e3a5f:s=320x240:r=1:d=" + std::to_string(std::ceil(seconds));
    const ProcessResult made = runProcess({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                           "-f", "lavfi", "-i", tone, "-f", "lavfi", "-i", picture, "-map", "0:a",
                                           "-map", "1:v", "-c:a", "wmav2", "-b:a", "64k", "-c:v", "wmv2", "-b:v",
                                           "12k", "-g", "1", "-shortest", "-f", "asf", file.string()});
    // Does not stop the caller: after a failure the path is still returned.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return file;
}

}  // namespace olvo::test
