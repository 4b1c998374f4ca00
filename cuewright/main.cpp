// cuewright MEDIA START DURATION DATE CHANNEL
// Writes MEDIA's timecode subtitle file; silent, its only output is files.
#include "cuewright/run_command.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> fields;
    for (int i = 1; i < argc && i <= 5; ++i) fields.emplace_back(argv[i]);
    return olvo::cuewright::RunCommand(fields);
}
