#pragma once
// Turns a copy of a growing ASF file (its header still without the final
// size, packets up to where the copy was taken) into a complete ASF file with
// its duration and index, so a player can show its length and seek in it.
// The packets are carried over as they are; nothing is encoded again.

#include <string>

namespace olvo::indexer {

// Empty on success, else one line saying what failed. A failed run leaves no output file.
std::string indexAsfFile(const std::string& input, const std::string& output);

}  // namespace olvo::indexer
