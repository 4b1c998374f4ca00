/*
 * Turns the XML text of a profile into an EncodingProfile, or throws an EncoderError with
 * kProfileUnusable. One pass over the start elements fills in the values: a streamconfig element
 * decides which stream the elements after it describe, and the values are checked against their
 * ranges once the whole text is read. The lookups at the end map format tags and four-letter codes
 * to FFmpeg encoder names. The audio lookup also decides which tags the check accepts, while a
 * video code without an encoder passes the check and is left to the caller.
 */
#include "platform/encoder/encoding_profile.h"

#include "platform/encoder/encoder.h"

#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace olvo::encoder {
namespace {

// Compared with a majortype that was put in upper case first, so the letters here must stay upper
// case.
const QString kAudioMajorType = QStringLiteral("{73647561-0000-0010-8000-00AA00389B71}");
const QString kVideoMajorType = QStringLiteral("{73646976-0000-0010-8000-00AA00389B71}");

[[noreturn]] void unusable(const std::string& why) { throw EncoderError(kProfileUnusable, why); }

// A missing attribute reads as empty text, which is no number, so it fails like a malformed one;
// an optional attribute must be asked for with hasAttribute first.
std::int64_t number(const QXmlStreamAttributes& attributes, const char* name) {
    const QString text = attributes.value(QLatin1String(name)).toString().trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) unusable(std::string("the attribute ") + name + " is not a number");
    return value;
}

int smallNumber(const QXmlStreamAttributes& attributes, const char* name) {
    const std::int64_t value = number(attributes, name);
    // The upper limit lies below the largest 32-bit int, 2 147 483 647, so the cast after it loses
    // nothing.
    if (value < 0 || value > 1'000'000'000) unusable(std::string("the attribute ") + name + " is out of range");
    return static_cast<int>(value);
}

enum class Stream { None, Audio, Video };

void readAudioFormat(const QXmlStreamAttributes& a, AudioProfile& audio) {
    audio.formatTag = smallNumber(a, "wFormatTag");
    audio.channels = smallNumber(a, "nChannels");
    audio.sampleRate = smallNumber(a, "nSamplesPerSec");
}

void readVideoElement(const QStringView element, const QXmlStreamAttributes& a, VideoProfile& video) {
    if (element == u"videomediaprops") {
        video.keyFrameSpacing = number(a, "maxkeyframespacing");
        if (a.hasAttribute(QLatin1String("quality"))) video.quality = smallNumber(a, "quality");
    } else if (element == u"videoinfoheader") {
        video.frameTime = number(a, "avgtimeperframe");
    } else if (element == u"bitmapinfoheader") {
        video.width = smallNumber(a, "biwidth");
        // A bitmap header gives a negative height for a picture stored top row first; only the
        // size counts here, so -240 becomes 240.
        video.height = std::abs(static_cast<int>(number(a, "biheight")));
        video.fourcc = a.value(QLatin1String("bicompression")).toString().trimmed().toStdString();
    }
}

void checkValues(const EncodingProfile& p, bool sawAudioFormat) {
    const AudioProfile& a = p.audio;
    if (!sawAudioFormat) unusable("the profile has no audio format");
    if (audioEncoderName(a.formatTag).empty()) unusable("audio format " + std::to_string(a.formatTag) + " is not Windows Media Audio");
    if (a.channels < 1 || a.channels > 2) unusable("the audio must have one or two channels");
    if (a.sampleRate < 8000 || a.sampleRate > 48000) unusable("the audio sample rate is out of range");
    if (a.bitrate < 8000 || a.bitrate > 1'000'000) unusable("the audio bit rate is out of range");
    if (p.video) {
        const VideoProfile& v = *p.video;
        // In 100-ns units this allows 1 ms to 60 s for each picture.
        if (v.frameTime < 10'000 || v.frameTime > 600'000'000) unusable("the video frame time is out of range");
        if (v.keyFrameSpacing < 0) unusable("the key-frame spacing is negative");
        // The -1 of a profile that states no quality passes.
        if (v.quality > 100) unusable("the video quality is beyond 100");
        if (v.bitrate < 1000) unusable("the video bit rate is out of range");
        if (v.fourcc.size() != 4) unusable("the video format is not a four-letter code");
    }
}

}  // namespace

std::optional<int> quantizerFloor(int quality) {
    if (quality < 0) return std::nullopt;
    constexpr int kFinest = 2, kCoarsest = 31;
    // Maps 0 to 100 linearly onto 31 down to 2: a quality of 75 gives 29 * 0.75 = 21.75, rounded
    // to 22, so the result is 31 - 22 = 9. Anything above 100 counts as 100.
    return kCoarsest - static_cast<int>(std::lround(static_cast<double>(std::min(quality, 100)) * (kCoarsest - kFinest) / 100.0));
}

EncodingProfile parseEncodingProfile(const std::string& xml) {
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    EncodingProfile profile;
    Stream stream = Stream::None;
    bool sawProfile = false, sawAudio = false, sawAudioFormat = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView element = reader.name();
        const QXmlStreamAttributes a = reader.attributes();
        if (element == u"profile") {
            sawProfile = true;
        } else if (element == u"streamconfig") {
            const QString major = a.value(QLatin1String("majortype")).toString().toUpper();
            // A second stream of the same kind fails this test and ends in the refusal below, as
            // does any other major type.
            if (major == kAudioMajorType && !sawAudio) {
                stream = Stream::Audio;
                sawAudio = true;
                profile.audio.bitrate = smallNumber(a, "bitrate");
            } else if (major == kVideoMajorType && !profile.video) {
                stream = Stream::Video;
                profile.video.emplace();
                profile.video->bitrate = smallNumber(a, "bitrate");
            } else {
                unusable("the profile has a stream the encoder cannot record");
            }
        } else if (stream == Stream::Audio && element == u"waveformatex") {
            readAudioFormat(a, profile.audio);
            sawAudioFormat = true;
        } else if (stream == Stream::Video) {
            readVideoElement(element, a, *profile.video);
        }
    }
    // atEnd() is also true after a parse error, so the loop simply ends there; the error must be
    // asked for before the partly filled profile is used.
    if (reader.hasError()) unusable("the profile is not well-formed XML: " + reader.errorString().toStdString());
    if (!sawProfile) unusable("the text is not an encoding profile");
    checkValues(profile, sawAudioFormat);
    return profile;
}

std::string audioEncoderName(int formatTag) {
    switch (formatTag) {
    case 353: return "wmav2";
    case 352: return "wmav1";
    default: return {};
    }
}

std::string videoEncoderName(const std::string& fourcc) {
    std::string code = fourcc;
    // std::toupper needs a value that fits an unsigned char, hence the parameter type; "wmv3" and
    // "WMV3" find the same encoder.
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
    if (code == "WMV3" || code == "WMV2") return "wmv2";
    if (code == "WMV1") return "wmv1";
    if (code == "MP43") return "msmpeg4";
    if (code == "MP42") return "msmpeg4v2";
    return {};
}

}  // namespace olvo::encoder
