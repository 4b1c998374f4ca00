#pragma once
// Windows of other programs on the X display: finding them by title and
// class, and asking one to close.

#include <cstdint>
#include <string_view>
#include <vector>

namespace olvo::platform {

using WindowHandle = std::uint64_t;  // an X window id; 0 = the root window

// Walks the window tree below `start` (0 = the root), every window's
// descendants before the window itself, and appends to `found` the windows
// whose title (_NET_WM_NAME, else WM_NAME) matches `titlePattern` and whose
// class (WM_CLASS, instance or class name) matches `classPattern` (like rules).
// Returns how many were found. Without an X display nothing is found.
int FindWindowsLike(std::vector<WindowHandle>& found, WindowHandle start, std::string_view titlePattern,
                    std::string_view classPattern);

// Asks the window to close as its close box would (WM_DELETE_WINDOW); does not
// wait for it. False when there is no display or the window is gone.
bool requestWindowClose(WindowHandle window);

}  // namespace olvo::platform
