// cuewright MEDIA START DURATION DATE CHANNEL [--start-utc=EPOCH_SECONDS]
// Writes MEDIA's timecode subtitle file; silent, its only output is files.
// A first argument that starts with "--" is never a media path: --help and
// --version answer, any other is refused before a file is touched.
#include "cuewright/run_command.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// "Usage: … / Writes the recording's timecode subtitle file (.sub) beside the
// media file. / MEDIA the recording's path; START the second of the day it
// began (28800 = 08:00:00); DURATION its length in seconds; DATE the start
// date; CHANNEL the station's short name. / Prints nothing: while it works a
// marker ending in .startsub instead of .wmv lies beside MEDIA, at the end one
// ending in .stopsub." The option: "--start-utc=EPOCH the moment of the
// first second in seconds since 1970-01-01 UTC; the cues show the local time
// of each second from it (in the repeated autumn hour too). Without it the
// start is DATE and START on the local clock, in the repeated hour its first
// pass. Every cue shows the wall clock of its own second, daylight-saving
// changes included."
constexpr const char* kUsage =
    "Használat: cuewright MÉDIA KEZDÉS HOSSZ DÁTUM CSATORNA\n"
    "Megírja a felvétel időkód-feliratfájlját (.sub) a médiafájl mellé.\n"
    "\n"
    "  MÉDIA       a felvétel útvonala, pl. /srv/Media/teszt-20240115-080000-010000-R64.wmv\n"
    "  KEZDÉS      a felvétel kezdete a nap másodperceiben (28800 = 08:00:00)\n"
    "  HOSSZ       a felvétel hossza másodpercben\n"
    "  DÁTUM       a kezdés napja: éééé.hh.nn., éééé.hh.nn vagy éééé-hh-nn\n"
    "  CSATORNA    az állomás rövid neve\n"
    "  --start-utc=EPOCH\n"
    "              az első másodperc pillanata 1970-01-01 00:00:00 UTC óta eltelt\n"
    "              másodpercekben; a feliratok ebből mutatják minden másodperc helyi\n"
    "              idejét (az őszi, kétszer lejátszott órában is). Nélküle a kezdés\n"
    "              a DÁTUM és a KEZDÉS helyi idő szerint, a kétszeres órában az első.\n"
    "  --help      ez a súgó\n"
    "  --version   a program verziója\n"
    "\n"
    "Nem ír ki semmit: amíg dolgozik, a MÉDIA mellett .wmv helyett .startsub végű\n"
    "jelzőfájl van, a végén .stopsub végű.\n"
    "Minden felirat a saját másodperce faliórás idejét mutatja (TZ szerinti zóna),\n"
    "a nyári időszámítás kezdetét és végét is beleértve.\n";
// "cuewright: unknown option: " + the option
constexpr const char* kUnknownOption = "cuewright: ismeretlen kapcsoló: ";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]).starts_with("--")) {
        const std::string_view option = argv[1];
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::puts("cuewright " OLVO_VERSION);
            return 0;
        }
        std::fprintf(stderr, "%s%s\n\n%s", kUnknownOption, argv[1], kUsage);
        return olvo::cuewright::UnknownOption;
    }
    std::vector<std::string> fields;
    for (int i = 1; i < argc; ++i) fields.emplace_back(argv[i]);
    return olvo::cuewright::RunCommand(fields);
}
