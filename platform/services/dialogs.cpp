/*
 * Holds the process-wide pointer to the dialogs in use, together with the fallback that answers
 * when nobody is present. The pointer starts at the fallback and goes back to it on nullptr, so
 * dialogs() can dereference it unchecked. An installed object is not owned and must outlive its
 * use.
 */
#include "platform/services/dialogs.h"

#include <QLoggingCategory>

namespace olvo::platform {
namespace {

Q_LOGGING_CATEGORY(lcDialogs, "olvo.dialogs")

UnattendedDialogs unattended;
Dialogs* current = &unattended;

QString answerName(DialogAnswer answer) {
    switch (answer) {
    case DialogAnswer::Ok: return QStringLiteral("OK");
    case DialogAnswer::Cancel: return QStringLiteral("Cancel");
    case DialogAnswer::Yes: return QStringLiteral("Yes");
    case DialogAnswer::No: return QStringLiteral("No");
    }
    return {};
}

}  // namespace

DialogAnswer unattendedAnswer(MessageButtons buttons) {
    // Both sets with a Yes button give Yes, even where Cancel is offered too; OkCancel gives Ok.
    return buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel ? DialogAnswer::Yes
                                                                                      : DialogAnswer::Ok;
}

DialogAnswer UnattendedDialogs::message(QObject*, const MessageRequest& request) {
    const DialogAnswer answer = unattendedAnswer(request.buttons);
    qCWarning(lcDialogs).noquote() << request.title + QStringLiteral(": ") + request.text << "->"
                                   << answerName(answer);
    return answer;
}

std::optional<QString> UnattendedDialogs::openFile(QObject*, const OpenFileRequest& request) {
    qCWarning(lcDialogs).noquote() << "No file can be chosen without a screen:" << request.fileName;
    return std::nullopt;
}

Dialogs& dialogs() { return *current; }

void setDialogs(Dialogs* dialogs) { current = dialogs ? dialogs : &unattended; }

}  // namespace olvo::platform
