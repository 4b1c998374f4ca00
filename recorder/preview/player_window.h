#pragma once
// Closing the player that still shows the previous preview, so that its
// files are no longer in use when the next preview replaces them.

#include <QString>

// Asks the one window whose title contains `fileName` to close. With no such
// window, or with several, nothing is sent.
void ClosePlayerWindow(const QString& fileName);
