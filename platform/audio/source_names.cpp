/*
 * Translates between the written form of a source, a prefix and a name, and the CaptureDevice that
 * is opened for it. deviceOfSource() chooses by prefix: pulse: names are looked up on the server,
 * alsa: names are taken as they stand, and stream: URLs are checked for form. listSources() writes
 * its entries in the same form, so they can be passed back in. A password masked by
 * shownStreamSource() is found again through a map that lives as long as the process, so a masked
 * name resolves only after that call.
 */
#include "platform/audio/source_names.h"

#include "platform/audio/pulse_sources.h"

#include <QUrl>

#include <cstring>
#include <map>
#include <mutex>

namespace olvo::audio {

namespace {

constexpr char kPulse[] = "pulse:";
constexpr char kAlsa[] = "alsa:";
constexpr char kStream[] = "stream:";

// With position 0, rfind looks at the start of the text only, and case counts.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::mutex& streamsMutex() {
    static std::mutex m;
    return m;
}
// Shown name -> the URL with its password.
std::map<std::string, std::string>& streamUrls() {
    // Use only with streamsMutex() held. Entries are added or overwritten, never removed.
    static std::map<std::string, std::string> urls;
    return urls;
}

// An exact name wins over a description, wherever it stands in the list: if the first source is
// described "Line" and the third is named "Line", the third is taken. A description counts only
// when a single source has it, since a guess could record the wrong one.
std::optional<CaptureDevice> pulseDevice(const std::string& wanted, std::string& why) {
    const auto sources = listPulseSources();
    if (!sources) {
        why = "no sound server answers";
        return std::nullopt;
    }
    const PulseSourceInfo* byDescription = nullptr;
    int described = 0;
    for (const PulseSourceInfo& s : *sources) {
        if (s.name == wanted) return CaptureDevice{kPulse + wanted, {}, {}, s.name, {}};
        if (s.description == wanted) {
            byDescription = &s;
            ++described;
        }
    }
    if (described > 1) {
        why = std::to_string(described) + " sources are described as \"" + wanted + "\": name one (olvoctl sources)";
        return std::nullopt;
    }
    if (!byDescription) {
        why = "the sound server has no source named or described \"" + wanted + "\"";
        return std::nullopt;
    }
    // The first field keeps the text that was asked for, here the description; the fourth holds
    // the server's own name.
    return CaptureDevice{kPulse + wanted, {}, {}, byDescription->name, {}};
}

// plughw:CARD=PCH,DEV=0 has the mixer hw:CARD=PCH; other PCMs none of their own.
std::string mixerOfPcm(const std::string& pcm) {
    // In plughw:CARD=PCH,DEV=0 the card starts at 7 and the comma is at 15, so 8 characters,
    // CARD=PCH, are kept. Without a comma the rest of the text is taken; hw:0,0 has no CARD= and
    // gives an empty mixer.
    const std::size_t card = pcm.find("CARD=");
    if (card == std::string::npos) return {};
    const std::size_t end = pcm.find(',', card);
    return "hw:" + pcm.substr(card, end == std::string::npos ? std::string::npos : end - card);
}

}  // namespace

// Looks at the prefix alone: a bare "pulse:" passes here and is refused by deviceOfSource().
bool isSourceForm(const std::string& name) {
    return startsWith(name, kPulse) || startsWith(name, kAlsa) || startsWith(name, kStream);
}

bool isStreamSource(const std::string& name) { return startsWith(name, kStream); }

std::string shownStreamSource(const std::string& url) {
    QUrl parsed(QString::fromStdString(url));
    if (parsed.password().isEmpty()) return kStream + url;
    parsed.setPassword(QStringLiteral("***"));
    const std::string shown = kStream + parsed.toString().toStdString();
    std::lock_guard lock(streamsMutex());
    // Two URLs that differ only in their password share one shown name, and the latest one shown
    // is kept.
    streamUrls()[shown] = url;
    return shown;
}

std::optional<CaptureDevice> deviceOfSource(const std::string& source, std::string& why) {
    if (startsWith(source, kPulse)) {
        const std::string wanted = source.substr(std::strlen(kPulse));
        if (wanted.empty()) {
            why = "pulse: names no source";
            return std::nullopt;
        }
        return pulseDevice(wanted, why);
    }
    if (startsWith(source, kAlsa)) {
        const std::string pcm = source.substr(std::strlen(kAlsa));
        if (pcm.empty()) {
            why = "alsa: names no device";
            return std::nullopt;
        }
        return CaptureDevice{source, pcm, mixerOfPcm(pcm), {}, {}};
    }
    if (startsWith(source, kStream)) {
        std::string url = source.substr(std::strlen(kStream));
        {
            std::lock_guard lock(streamsMutex());
            // The key includes the prefix, so the whole source is looked up. A name that was never
            // masked is not found and its URL is used as written.
            if (const auto known = streamUrls().find(source); known != streamUrls().end()) url = known->second;
        }
        const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        // Only the network: a stream is never a file of this machine.
        if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
            why = "a stream is an http:// or https:// URL";
            return std::nullopt;
        }
        // For a masked source the first field stays masked, and only the last carries the
        // password.
        CaptureDevice device{source, {}, {}, {}, url};
        return device;
    }
    why = "a source is pulse:NAME, alsa:DEVICE or stream:URL";
    return std::nullopt;
}

std::vector<ListedSource> listSources() {
    std::vector<ListedSource> listed;
    const std::vector<CaptureDevice> devices = listCaptureDevices();
    if (const auto sources = listPulseSources()) {
        // Counted in a pass of its own, so that the first of several equal descriptions is marked
        // too: two sources called "USB Audio" both get true. These are the descriptions
        // pulseDevice() refuses.
        std::map<std::string, int> described;
        for (const PulseSourceInfo& s : *sources) ++described[s.description];
        for (const PulseSourceInfo& s : *sources)
            listed.push_back({kPulse + s.name, s.description, described[s.description] > 1});
    }
    // Only devices without a server source are added, as the others would appear a second time
    // beside their pulse: entry.
    for (const CaptureDevice& d : devices)
        if (d.pulseSource.empty()) listed.push_back({kAlsa + d.alsaName, d.name, false});
    return listed;
}

}  // namespace olvo::audio
