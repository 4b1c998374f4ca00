// Olvo, the recorder: one window that records one station.
#include "recorder/shell/exit_signals.h"
#include "recorder/shell/form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The program ends only through its own exit paths (a window hidden in the
    // tray is not a closed window).
    app.setQuitOnLastWindowClosed(false);
    Form1 form;
    form.Form_Load();
    if (form.hasEnded()) return 0;
    olvo::shell::handleExitSignals(&form, [&form](int signalNumber) { form.exitOnSignal(signalNumber); });
    form.show();
    return app.exec();
}
