/*
 * Runs a replaceable ending kept in one static slot, or else _Exit, which skips destructors.
 */
#include "platform/services/program_ending.h"

#include <cstdlib>

namespace olvo::platform {

namespace {

std::function<void()>& programEnding() {
    static std::function<void()> ending;
    return ending;
}

}  // namespace

void endProgramAtOnce() {
    if (programEnding()) {
        programEnding()();
        // A replacement that returns lets the caller go on.
        return;
    }
    std::_Exit(EXIT_FAILURE);
}

void setProgramEnding(std::function<void()> ending) { programEnding() = std::move(ending); }

}  // namespace olvo::platform
