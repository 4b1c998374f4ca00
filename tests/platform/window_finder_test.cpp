// The window finder on the test X display: windows of our own with chosen
// titles and classes, found, counted and asked to close.
#include "platform/windows/window_finder.h"
#include "recorder/preview/player_window.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

// Xlib's macros (None, Bool, Status) clash with GoogleTest's names: Xlib comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using olvo::platform::FindWindowsLike;
using olvo::platform::WindowHandle;

namespace {

// Owns one X connection and makes the test's windows on it. Closing the connection makes the
// server destroy them, so a test need not clean up. The display is null when there is no X server,
// and the other methods must not be called then.
class TestWindows {
public:
    TestWindows() : display_(XOpenDisplay(nullptr)) {}
    ~TestWindows() {
        if (display_) XCloseDisplay(display_);
    }
    Display* display() const { return display_; }

    // A window with a UTF-8 title (_NET_WM_NAME) or an old-style one (WM_NAME only).
    Window make(const std::string& title, const char* className = "OlvoTest", Window parent = 0, bool netName = true) {
        // The window is never mapped, so the search has to find windows that are not on the
        // screen. Parent 0 stands for the root window.
        const Window w = XCreateSimpleWindow(display_, parent ? parent : DefaultRootWindow(display_), 0, 0, 40, 30, 0, 0, 0);
        if (netName)
            XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False),
                            XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        else
            XStoreName(display_, w, title.c_str());
        // The instance name is the same for all these windows and only the class differs, so a
        // match on "mpv" can come only from the class. Xlib's fields are not const, hence the
        // casts.
        XClassHint hint{const_cast<char*>("olvotest"), const_cast<char*>(className)};
        XSetClassHint(display_, w, &hint);
        Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        // By the ICCCM convention, a window that lists WM_DELETE_WINDOW is asked to close by a
        // message.
        XSetWMProtocols(display_, w, &deleteWindow, 1);
        XSelectInput(display_, w, StructureNotifyMask);
        // Xlib queues requests; without this wait the server might not know the window yet when a
        // search starts.
        XSync(display_, False);
        return w;
    }

    // True when a WM_DELETE_WINDOW request reaches `w` within the time.
    bool closeRequested(Window w, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            XEvent event;
            // This call does not block and takes the event off the queue, so client messages other
            // than the close request are dropped here. The first data word of a WM_PROTOCOLS
            // message names the protocol.
            while (XCheckTypedWindowEvent(display_, w, ClientMessage, &event))
                if (event.xclient.message_type == protocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    Display* display_;
};

bool contains(const std::vector<WindowHandle>& found, Window w) {
    return std::find(found.begin(), found.end(), static_cast<WindowHandle>(w)) != found.end();
}

class WindowFinder : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, which would otherwise pass a null display to Xlib.
    void SetUp() override { ASSERT_NE(windows.display(), nullptr) << "no test X display (DISPLAY): start the test services"; }
    TestWindows windows;
    std::vector<WindowHandle> found;
};

TEST_F(WindowFinder, FindsTitlesByPatternAndClassChildrenBeforeTheirParent) {
    // The process id keeps the titles apart from other windows on the display, so the exact counts
    // below hold.
    const std::string tag = "olvo-" + std::to_string(::getpid());
    const Window player = windows.make("preview-" + tag + "-idx.wmv - mpv", "mpv");
    const Window child = windows.make("preview-" + tag + "-idx.wmv", "mpv", player);
    const Window oldStyle = windows.make("régi " + tag, "OlvoTest", 0, false);
    // Differs from the player's title only in case and must not be counted: matching is
    // case-sensitive.
    windows.make("PREVIEW-" + tag + "-IDX.WMV - mpv", "mpv");

    EXPECT_EQ(FindWindowsLike(found, 0, "*preview-" + tag + "-idx.wmv*", "*"), 2);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], child) << "descendants come before the window itself";
    EXPECT_EQ(found[1], player);

    EXPECT_EQ(FindWindowsLike(found, 0, "*preview-" + tag + "-idx.wmv*", "Olvo*"), 0) << "the class counts";
    // Only the player fits: the child's title ends at ".wmv", and the last window's is in
    // capitals.
    EXPECT_EQ(FindWindowsLike(found, 0, "*" + tag + "-idx.wmv - mpv", "mpv"), 1);
    EXPECT_EQ(FindWindowsLike(found, 0, "régi " + tag, "*"), 1) << "WM_NAME when there is no _NET_WM_NAME";
    EXPECT_TRUE(contains(found, oldStyle));
    // The window searched below is not counted itself, only its child.
    EXPECT_EQ(FindWindowsLike(found, player, "*", "mpv"), 1) << "a search below one window";
    EXPECT_EQ(FindWindowsLike(found, 0, "*nothing-" + tag + "*", "*"), 0);
}

TEST_F(WindowFinder, CloseRequestReachesTheWindowAsItsCloseBoxWould) {
    const Window w = windows.make("close-me-" + std::to_string(::getpid()));
    // Without wildcards the pattern has to match the whole title.
    ASSERT_EQ(FindWindowsLike(found, 0, "close-me-" + std::to_string(::getpid()), "*"), 1);
    EXPECT_TRUE(olvo::platform::requestWindowClose(found.front()));
    EXPECT_TRUE(windows.closeRequested(w));
}

// The recorder closes its previous player by the preview's name in the
// title; that name carries the short name, which may hold the characters a
// title pattern treats as wildcards.
TEST_F(WindowFinder, ThePreviousPlayerIsClosedWhateverItsShortNameHolds) {
    const std::string tag = std::to_string(::getpid());
    // If "[adó]" were read as a set, it would stand for a single letter and miss the title's own
    // brackets. "sima" has no special character and shows the plain case.
    for (const std::string shortName : {"r#1", "[adó]", "mi?", "a*b", "sima"}) {
        SCOPED_TRACE(shortName);
        const std::string preview = "preview-" + shortName + tag + "-idx.wmv";
        const Window player = windows.make(preview + " - mpv", "mpv");
        ClosePlayerWindow(QString::fromStdString(preview));
        EXPECT_TRUE(windows.closeRequested(player)) << "the player was not asked to close";
        // Otherwise the players of earlier rounds would stay findable until the fixture closes its
        // connection.
        XDestroyWindow(windows.display(), player);
        XSync(windows.display(), False);
    }
}

// Outside the fixture, whose SetUp demands a display. Earlier tests in this process may have
// searched with one, so the result must follow DISPLAY as it is at the call.
TEST(WindowFinderWithoutDisplay, FindsNothing) {
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may not survive unsetenv.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    // A leftover handle that the search must clear even when it cannot connect.
    std::vector<WindowHandle> found{42};
    EXPECT_EQ(FindWindowsLike(found, 0, "*", "*"), 0);
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(olvo::platform::requestWindowClose(1));
    // The environment belongs to the whole process, so later tests need DISPLAY back.
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
