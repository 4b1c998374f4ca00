#include "platform/services/qt_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QMessageBox>
#include <QScreen>

namespace olvo::platform {
namespace {

QMessageBox::Icon toQt(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Critical: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::Ok: break;
    }
    return QMessageBox::Ok;
}

DialogAnswer fromQt(int button) {
    switch (button) {
    case QMessageBox::Cancel: return DialogAnswer::Cancel;
    case QMessageBox::Yes: return DialogAnswer::Yes;
    case QMessageBox::No: return DialogAnswer::No;
    default: return DialogAnswer::Ok;
    }
}

QWidget* window(QObject* parent) { return qobject_cast<QWidget*>(parent); }

// The rows of a file list that are folders or programs.
class FoldersAndPrograms : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files) return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }
};

// A box is centred on its window. A window not shown yet (a message during
// start-up) has no place on the screen until the window manager gives it one
// when it is shown; placed in the middle of its screen first, it appears
// around its box. Its inner area is placed (not its frame, whose size only
// the window manager knows), so it shows exactly where the box was centred.
void placeUnshownWindow(QWidget* parent) {
    if (!parent) return;
    QWidget* top = parent->window();
    if (top->isVisible() || top->testAttribute(Qt::WA_Moved)) return;
    QRect area = top->geometry();
    area.moveCenter(top->screen()->availableGeometry().center());
    top->setGeometry(area);
}

}  // namespace

DialogAnswer QtDialogs::message(QObject* parent, const MessageRequest& request) {
    placeUnshownWindow(window(parent));
    QMessageBox box(toQt(request.icon), request.title, request.text, toQt(request.buttons), window(parent));
    if (request.buttons == MessageButtons::OkCancel || request.buttons == MessageButtons::YesNoCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    return fromQt(box.exec());
}

std::optional<QString> QtDialogs::openFile(QObject* parent, const OpenFileRequest& request) {
    QFileDialog dialog(window(parent), request.title, request.folder, request.filters.join(";;"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (request.executablesOnly) {
        // The list's own Executable filter hides folders and, until a file's
        // details are read, programs too: the folders and programs are
        // chosen by a proxy instead.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setProxyModel(new FoldersAndPrograms(&dialog));
    }
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

void installQtDialogs() {
    static QtDialogs qtDialogs;
    setDialogs(&qtDialogs);
}

}  // namespace olvo::platform
