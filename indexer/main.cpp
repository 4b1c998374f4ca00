// wmindexer -i IN -o OUT: makes the copy of a recording being written into a
// complete file with its length and index, so a player can seek in it.
#include "indexer/remux.h"

#include <cstdio>
#include <string>

namespace {

// "Usage: … / Makes the copy of a recording being written into a complete,
// indexed file a player can seek in (without encoding it again). / the copy of
// the recording / the indexed file (not the same as the input) / this help /
// the program's version"
constexpr const char* kHelp =
    "Használat: wmindexer -i BEMENET -o KIMENET\n"
    "Egy íródó felvétel másolatából teljes, indexelt fájlt készít, amelyben a lejátszó\n"
    "pozicionálni tud (újrakódolás nélkül).\n"
    "\n"
    "  -i BEMENET  a felvétel másolata\n"
    "  -o KIMENET  az indexelt fájl (nem lehet azonos a bemenettel)\n"
    "  --help      ez a súgó\n"
    "  --version   a program verziója\n";

int usage() {
    std::fputs("usage: wmindexer -i INPUT -o OUTPUT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (option == "--version") {
            std::puts("wmindexer " OLVO_VERSION);
            return 0;
        }
        if (i + 1 >= argc) return usage();
        if (option == "-i")
            input = argv[++i];
        else if (option == "-o")
            output = argv[++i];
        else
            return usage();
    }
    if (input.empty() || output.empty()) return usage();
    if (input == output) {
        std::fputs("wmindexer: the input and the output must be different files\n", stderr);
        return 2;
    }
    const std::string failure = olvo::indexer::indexAsfFile(input, output);
    if (!failure.empty()) {
        std::fprintf(stderr, "wmindexer: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
