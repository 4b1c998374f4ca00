// stampwell: writes the timecode subtitle file of a recording the user picks.
#include "platform/services/qt_dialogs.h"
#include "stampwell/form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    olvo::platform::installQtDialogs();
    QApplication::setApplicationName(olvo::stampwell::kTitle);
    olvo::stampwell::Form1 window;
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return app.exec();
}
