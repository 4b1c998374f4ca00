#include "recorder/preview/player_window.h"

#include "platform/windows/window_finder.h"

#include <vector>

void ClosePlayerWindow(const QString& fileName) {
    std::vector<olvo::platform::WindowHandle> found;
    const QString title = QStringLiteral("*") + fileName + QStringLiteral("*");
    if (olvo::platform::FindWindowsLike(found, 0, title.toStdString(), "*") == 1)
        olvo::platform::requestWindowClose(found.front());
}
