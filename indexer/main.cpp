// wmindexer -i IN -o OUT: makes the copy of a recording being written into a
// complete file with its length and index, so a player can seek in it.
#include "indexer/remux.h"

#include <cstdio>
#include <string>

namespace {

int usage() {
    std::fputs("usage: wmindexer -i INPUT -o OUTPUT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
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
