#pragma once
// Message boxes and file dialogs. The windows show them only through this
// service, so tests can answer them and read what was shown.

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace olvo::platform {

enum class MessageIcon { None, Information, Question, Warning, Critical };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class DialogAnswer { Ok, Cancel, Yes, No };

struct MessageRequest {
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

struct OpenFileRequest {
    QString title;
    QString folder;      // where the dialog starts; empty for the current folder
    QStringList filters;  // Qt filter texts, e.g. "Video fájl (*.wmv)"
    QString defaultSuffix;  // added to a typed name that has no extension, e.g. "wmv"
    QString fileName;       // proposed in the name field: a path, or a pattern such as "*.wmv"
    bool executablesOnly = false;  // lists only programs (and folders)
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Modal message box; returns the button pressed (closing it counts as
    // Cancel where there is one, else as the only button).
    virtual DialogAnswer message(QWidget* parent, const MessageRequest& request) = 0;
    // The chosen file's path, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) = 0;
};

class QtDialogs final : public Dialogs {
public:
    DialogAnswer message(QWidget* parent, const MessageRequest& request) override;
    std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) override;
};

// The dialogs of the running program (QtDialogs unless a test set others).
Dialogs& dialogs();
// Tests install their own; nullptr restores the Qt dialogs.
void setDialogs(Dialogs* dialogs);

}  // namespace olvo::platform
