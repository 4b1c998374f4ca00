#pragma once
// Message boxes and file dialogs. The programs show them only through this
// seam: a window installs the Qt dialogs (qt_dialogs.h), tests answer them
// from a script and read what was shown, and a station without a screen gets
// the unattended answers below.

#include <QString>
#include <QStringList>
#include <optional>

class QObject;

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
    // Modal message box over `parent` (a window, or nullptr); returns the
    // button pressed (closing it counts as Cancel where there is one, else as
    // the only button).
    virtual DialogAnswer message(QObject* parent, const MessageRequest& request) = 0;
    // The chosen file's path, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QObject* parent, const OpenFileRequest& request) = 0;
};

// Nobody is there to answer: every question is written to the "olvo.dialogs"
// log category and answered as an unattended station must, OK to a message
// and to a question that offers OK, Yes to a yes-or-no question. No file is
// ever chosen.
class UnattendedDialogs final : public Dialogs {
public:
    DialogAnswer message(QObject* parent, const MessageRequest& request) override;
    std::optional<QString> openFile(QObject* parent, const OpenFileRequest& request) override;
};

// The answer an unattended station gives to a question with these buttons.
DialogAnswer unattendedAnswer(MessageButtons buttons);

// The dialogs of the running program: the unattended ones until a front end
// or a test installs others.
Dialogs& dialogs();
// Installs dialogs; nullptr restores the unattended ones.
void setDialogs(Dialogs* dialogs);

}  // namespace olvo::platform
