#pragma once
// How the X server and the window manager hold one of the program's own
// windows: its WM_STATE (ICCCM), whether it is mapped, and whether the
// manager's frame around it is on screen. Asked on the connection the
// toolkit already has, so the answer follows every request it sent before.

#include <cstdint>

struct xcb_connection_t;

namespace olvo::platform {

struct XWindowState {
    // WM_STATE's state as the window manager set it.
    static constexpr int kAbsent = -1, kWithdrawn = 0, kNormal = 1, kIconic = 3;

    bool known = false;  // false: no answer (no X connection, or the window is gone)
    int wmState = kAbsent;
    bool mapped = false;         // the window itself is mapped
    bool frameViewable = false;  // its parent, when that is a frame and not the root, is on screen

    // The manager has iconified it and its frame has left the screen.
    bool iconified() const { return known && wmState == kIconic && !mapped && !frameViewable; }
    // The manager has let go of it (ICCCM 4.1.4) and it is not mapped.
    bool withdrawn() const { return known && (wmState == kAbsent || wmState == kWithdrawn) && !mapped; }
};

XWindowState queryWindowState(xcb_connection_t* connection, std::uint32_t window);

}  // namespace olvo::platform
