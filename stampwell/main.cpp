// stampwell: writes the timecode subtitle file of a recording the user picks.
#include "platform/services/qt_dialogs.h"
#include "platform/services/window_program.h"
#include "stampwell/form1.h"
#include "stampwell/texts.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    namespace texts = olvo::stampwell::texts;
    if (olvo::platform::askedFor(argc, argv, {"--help", "-h"})) {
        std::fputs(texts::kUsage, stdout);
        return 0;
    }
    if (olvo::platform::askedFor(argc, argv, {"--version"})) {
        std::puts("stampwell " OLVO_VERSION);
        return 0;
    }
    if (const auto sentence = olvo::platform::missingDisplaySentence("stampwell", argc, argv)) {
        std::fprintf(stderr, "%s\n", sentence->c_str());
        return 1;
    }
    QApplication app(argc, argv);
    // What Qt has not taken as its own option is not Stampwell's either.
    if (argc > 1) {
        std::fprintf(stderr, "%s%s\n\n%s", texts::kUnknownArgument, argv[1], texts::kUsage);
        return 2;
    }
    olvo::platform::installQtHungarianTexts();
    olvo::platform::installQtDialogs();
    QApplication::setApplicationName(texts::kTitle);
    olvo::stampwell::Form1 window;
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return app.exec();
}
