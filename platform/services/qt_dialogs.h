#pragma once
// The dialogs seam shown as Qt message boxes and file dialogs, for the
// programs with a window.

#include "platform/services/dialogs.h"

namespace olvo::platform {

class QtDialogs final : public Dialogs {
public:
    // `parent` is the window the box belongs to (any other object: none).
    DialogAnswer message(QObject* parent, const MessageRequest& request) override;
    std::optional<QString> openFile(QObject* parent, const OpenFileRequest& request) override;
};

// Makes the Qt dialogs the program's dialogs; a window program calls it once
// at start.
void installQtDialogs();

}  // namespace olvo::platform
