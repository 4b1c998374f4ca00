/*
 * Asks the sound server for its sources and returns them as copies. Both queries wait in await()
 * with the lock held while collectSource(), on the event thread, fills a Collect on their stack.
 * listPulseSources() opens a connection for the one call and locks it itself; readPulseSource()
 * borrows one whose lock the caller must already hold.
 */
#include "platform/audio/pulse_sources.h"

#include <cstdlib>

namespace olvo::audio {
namespace {

struct Collect {
    pa_threaded_mainloop* loop;
    std::vector<PulseSourceInfo> sources;
};

// Copies every string, as the library's are valid only during the callback.
PulseSourceInfo fromServer(const pa_source_info& i) {
    PulseSourceInfo s;
    s.name = i.name ? i.name : "";
    s.description = i.description && *i.description ? i.description : s.name;
    if (const char* card = pa_proplist_gets(i.proplist, "alsa.card")) {
        char* end = nullptr;
        long n = std::strtol(card, &end, 10);
        // The whole text must be a number: "2" is taken, "2x" leaves alsaCard untouched.
        if (end != card && *end == '\0') s.alsaCard = static_cast<int>(n);
    }
    for (std::uint32_t p = 0; p < i.n_ports; ++p) {
        const pa_source_port_info* port = i.ports[p];
        s.ports.push_back({port->name ? port->name : "", port->description ? port->description : ""});
    }
    if (i.active_port && i.active_port->name) s.activePort = i.active_port->name;
    s.volume = i.volume;
    return s;
}

void collectSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* c = static_cast<Collect*>(data);
    if (eol == 0 && info) c->sources.push_back(fromServer(*info));
    // A nonzero eol marks the end of the list or an error; the waiter is woken in both cases.
    if (eol != 0) PulseConnection::wake(c->loop);
}

}  // namespace

std::optional<std::vector<PulseSourceInfo>> listPulseSources() {
    std::error_code error;
    auto connection = PulseConnection::connect("Olvo hangkártyák", error);
    if (!connection) return std::nullopt;
    Collect c{connection->loop(), {}};
    PulseConnection::Lock lock(*connection);
    if (!connection->await(pa_context_get_source_info_list(connection->context(), collectSource, &c)))
        return std::nullopt;
    return std::move(c.sources);
}

std::optional<PulseSourceInfo> readPulseSource(PulseConnection& connection, const std::string& name) {
    Collect c{connection.loop(), {}};
    // An unknown name is answered too, but with no source, hence the second test.
    if (!connection.await(pa_context_get_source_info_by_name(connection.context(), name.c_str(), collectSource, &c)) ||
        c.sources.empty())
        return std::nullopt;
    return std::move(c.sources.front());
}

}  // namespace olvo::audio
