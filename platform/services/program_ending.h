#pragma once
// The end of a program that cannot go on (its encoder is missing): a front
// end ends it at once, without its exit steps. Tests put their own ending in
// place.

#include <functional>

namespace olvo::platform {

// Ends the program at once with a failure status (the log's lines are in
// their file already).
void endProgramAtOnce();
// Put in place of the real ending; an empty function restores it.
void setProgramEnding(std::function<void()> ending);

}  // namespace olvo::platform
