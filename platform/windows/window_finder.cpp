/*
 * Searches the X window tree by title and class, and sends close requests to single windows. Each
 * public call opens its own connection, puts in an error handler that ignores errors, does its
 * work, syncs and puts the former handler back. The search recurses through the tree, reading
 * properties from the server for each window and testing them with the like patterns.
 */
#include "platform/windows/window_finder.h"

#include "platform/windows/like_pattern.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace olvo::platform {
namespace {

// Windows may vanish while we walk; such errors are expected and ignored.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Closes the connection on every way out of a function that holds a DisplayPtr.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection of our own for one search, on the UI thread; none when there
// is no X display (offscreen, or Wayland without XWayland).
DisplayPtr openDisplay() {
    const char* name = std::getenv("DISPLAY");
    // XOpenDisplay(nullptr) reads the same variable, so without a value there is nothing to try.
    if (!name || !*name) return nullptr;
    return DisplayPtr(XOpenDisplay(nullptr));
}

std::string textProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 4 KiB: a whole title, however long the file name in it.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &after,
                           &data) != Success || !data)
        return {};
    // Copied because Xlib allocated the data and it has to go back through XFree. A property of
    // another type than asked for comes with a count of 0 and gives an empty text.
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// A window without any title yields an empty text, which the pattern "*" still matches.
std::string titleOf(Display* display, Window window, Atom netWmName, Atom utf8) {
    std::string title = textProperty(display, window, netWmName, utf8);
    if (!title.empty()) return title;
    return textProperty(display, window, XA_WM_NAME, AnyPropertyType);
}

bool classMatches(Display* display, Window window, std::string_view pattern) {
    XClassHint hint{};
    // A window without WM_CLASS counts as having an empty class name, so "*" lets it through.
    if (!XGetClassHint(display, window, &hint)) return matchesLike("", pattern);
    const bool matches = matchesLike(hint.res_name ? hint.res_name : "", pattern) ||
                         matchesLike(hint.res_class ? hint.res_class : "", pattern);
    // XGetClassHint allocates the two names separately, and the caller frees each.
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return matches;
}

// Holds views and a reference to the caller's data, so it must not outlive the call that fills it.
struct Search {
    Display* display;
    Atom netWmName, utf8;
    std::string_view titlePattern, classPattern;
    std::vector<WindowHandle>& found;

    void below(Window parent) {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        // A window that vanished during the walk fails here and its branch is skipped.
        if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return;
        for (unsigned int i = 0; i < count; ++i) {
            const Window window = children[i];
            // Going down first puts a program's window ahead of the manager's frame around it in
            // the results. The start window itself is never tested.
            below(window);
            if (matchesLike(titleOf(display, window, netWmName, utf8), titlePattern) &&
                classMatches(display, window, classPattern))
                found.push_back(window);
        }
        if (children) XFree(children);
    }
};

}  // namespace

int FindWindowsLike(std::vector<WindowHandle>& found, WindowHandle start, std::string_view titlePattern,
                    std::string_view classPattern) {
    // Earlier contents are dropped even when there is no display.
    found.clear();
    DisplayPtr display = openDisplay();
    if (!display) return 0;
    // The handler is global to the process, and Xlib's default one ends the program on an error
    // such as BadWindow.
    auto* previous = XSetErrorHandler(ignoreErrors);
    Search search{display.get(), XInternAtom(display.get(), "_NET_WM_NAME", False),
                  XInternAtom(display.get(), "UTF8_STRING", False), titlePattern, classPattern, found};
    search.below(start ? static_cast<Window>(start) : DefaultRootWindow(display.get()));
    // Waits until the server has dealt with all requests, so late errors still meet ignoreErrors
    // and not the restored handler.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return static_cast<int>(found.size());
}

bool requestWindowClose(WindowHandle window) {
    DisplayPtr display = openDisplay();
    if (!display || !window) return false;
    auto* previous = XSetErrorHandler(ignoreErrors);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    // Format 32 means the data is read as longs: the protocol atom first, then the time stamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    const Status sent = XSendEvent(display.get(), static_cast<Window>(window), False, NoEventMask, &event);
    // Also pushes the event out before the connection closes.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return sent != 0;
}

}  // namespace olvo::platform
