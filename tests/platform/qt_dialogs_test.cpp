// The Qt dialogs of the window programs on the test desktop (Xvfb with
// openbox): Qt's stock texts in Hungarian once the window program's loader
// has run, and a message box centred on its window, whether the window is
// already on the screen or is shown after the box (a message at start-up).
#include "platform/services/qt_dialogs.h"
#include "platform/services/window_program.h"
#include "tests/support/event_loop.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace std::chrono_literals;
using olvo::platform::DialogAnswer;
using olvo::platform::MessageButtons;
using olvo::platform::MessageIcon;
using olvo::platform::QtDialogs;
using olvo::test::pumpUntil;

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "qt_dialogs_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        olvo::platform::installQtHungarianTexts();
        return made;
    }();
    return *app;
}

bool onScreen(QWidget* widget) {
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
}

// Hands the modal dialog of type T to `look` once it is on the screen; `look`
// closes it. A dialog that never shows ends the wait with a failure.
template <typename T>
void whenShown(const std::function<void(T*)>& look) {
    auto* timer = new QTimer(&application());
    QObject::connect(timer, &QTimer::timeout, [timer, look, ticks = 0]() mutable {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!onScreen(dialog)) {
            if (++ticks < 500) return;  // 10 s
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " came up";
        } else {
            // A moment for the window manager's placement to arrive.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            look(dialog);
        }
        timer->stop();
        timer->deleteLater();
    });
    timer->start(20);
}

QStringList buttonTexts(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (const QAbstractButton* button : buttons) texts << button->text();
    texts.sort();
    return texts;
}

class QtDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the test X display (scripts/lib/services.sh)";
        application();
    }
    QtDialogs dialogs;
};

TEST_F(QtDialogsTest, ExitQuestionAnswersInHungarian) {
    QStringList shown;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        shown = buttonTexts(box->buttons());
        box->button(QMessageBox::Yes)->click();
    });
    const DialogAnswer answer =
        dialogs.message(nullptr, {"Olvo", "Valóban ki akar lépni?", MessageIcon::Question, MessageButtons::YesNo});
    EXPECT_EQ(shown, (QStringList{"&Igen", "&Nem"}));
    EXPECT_EQ(answer, DialogAnswer::Yes);
}

TEST_F(QtDialogsTest, OpenFileDialogSpeaksHungarian) {
    QString lookIn;
    QStringList shown;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        if (auto* label = dialog->findChild<QLabel*>("lookInLabel")) lookIn = label->text();
        if (auto* box = dialog->findChild<QDialogButtonBox*>()) shown = buttonTexts(box->buttons());
        dialog->reject();
    });
    const auto chosen = dialogs.openFile(nullptr, {"Megnyitás", "/tmp", {"Video fájl (*.wmv)"}, "wmv", {}, false});
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(lookIn, "Keresés itt:");
    EXPECT_EQ(shown, (QStringList{"&Megnyitás", "Mégse"}));
}

// The rows the file dialog's list shows, once its folder is read.
QStringList listedNames(QFileDialog* dialog) {
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!view || !view->model()) return {};
    pumpUntil([&] { return view->model()->rowCount(view->rootIndex()) > 0; }, 5s);
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
}

// Choosing a program: the folders and the programs of the folder are listed,
// other files are not; a named program opens its folder with it selected.
TEST_F(QtDialogsTest, AProgramBrowserListsFoldersAndPrograms) {
    const QString folder = QDir::temp().filePath(QStringLiteral("olvo-programs-%1").arg(QCoreApplication::applicationPid()));
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/alma")));
    for (const auto& [name, executable] : {std::pair{"lejatszo", true}, std::pair{"leiras.txt", false}}) {
        QFile file(folder + QChar('/') + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    olvo::platform::OpenFileRequest request{"Megnyitás", folder, {"Média lejátszó (*)"}, {}, {}, true};
    QStringList listed;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        listed = listedNames(dialog);
        dialog->reject();
    });
    EXPECT_FALSE(dialogs.openFile(nullptr, request).has_value());
    EXPECT_EQ(listed, (QStringList{"alma", "lejatszo"}));

    // A player already named: its folder, the player chosen with OK.
    request.folder.clear();
    request.fileName = folder + QStringLiteral("/lejatszo");
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        listed = listedNames(dialog);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(dialogs.openFile(nullptr, request), std::optional<QString>(folder + QStringLiteral("/lejatszo")));
    EXPECT_EQ(listed, (QStringList{"alma", "lejatszo"}));
    QDir(folder).removeRecursively();
}

// Within this many pixels of the window's middle: Qt leaves room for the
// frame it expects, and frames differ between the box and the window.
constexpr int kCentredWithin = 50;

TEST_F(QtDialogsTest, MessageBoxIsCentredOnItsWindow) {
    for (const bool windowShownFirst : {true, false}) {
        SCOPED_TRACE(windowShownFirst ? "window on the screen" : "window shown after the box");
        QWidget window;
        window.setWindowTitle(QStringLiteral("Olvo"));
        window.resize(700, 460);
        if (windowShownFirst) {
            window.show();
            ASSERT_TRUE(pumpUntil([&] { return onScreen(&window); }, 10s));
        }
        QRect box;
        whenShown<QMessageBox>([&](QMessageBox* shown) {
            box = shown->geometry();
            shown->accept();
        });
        dialogs.message(&window, {"Olvo", "Hiányzó fájl(ok):", MessageIcon::None, MessageButtons::Ok});
        window.show();
        ASSERT_TRUE(pumpUntil([&] { return onScreen(&window); }, 10s));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        ASSERT_FALSE(box.isNull());
        const QPoint offset = box.center() - window.geometry().center();
        EXPECT_LE(std::abs(offset.x()), kCentredWithin) << "box " << box.x() << "," << box.y() << " window "
                                                        << window.x() << "," << window.y();
        EXPECT_LE(std::abs(offset.y()), kCentredWithin) << "box " << box.x() << "," << box.y() << " window "
                                                        << window.x() << "," << window.y();
    }
}

}  // namespace
