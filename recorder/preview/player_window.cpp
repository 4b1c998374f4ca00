#include "recorder/preview/player_window.h"

#include "platform/windows/like_pattern.h"
#include "platform/windows/window_finder.h"

#include <vector>

void ClosePlayerWindow(const QString& fileName) {
    std::vector<olvo::platform::WindowHandle> found;
    // The file name comes from the short name, which may hold "#", "[" or "?".
    const std::string title = "*" + olvo::platform::likeLiteral(fileName.toStdString()) + "*";
    if (olvo::platform::FindWindowsLike(found, 0, title, "*") == 1)
        olvo::platform::requestWindowClose(found.front());
}
