#pragma once
// What a program with a window (the recorder, Stampwell) does around making
// its QApplication: before it, answer --help and --version and refuse in one
// sentence where there is no display to show the window on (Qt itself would
// abort); right after it, load Qt's own Hungarian texts, so stock buttons and
// dialogs speak like the program.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace olvo::platform {

// True when one of the arguments is one of `options`; read before Qt is made,
// so --help and --version need no display.
bool askedFor(int argc, char** argv, std::initializer_list<const char*> options);

// One sentence for standard error, starting with `program`, when Qt would
// open the X display and there is none or it does not answer; nothing when
// the window can be shown, or when another Qt platform is chosen (offscreen,
// Wayland), which then decides for itself. Reads Qt's own -platform and
// -display arguments and QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY.
std::optional<std::string> missingDisplaySentence(const char* program, int argc, char** argv);

// Installs Qt's Hungarian translation (qtbase_hu) into the running
// application; widgets made afterwards show "Igen", "Nem", "Mégse" and the
// like. False when the translation is not installed: Qt's texts stay English.
bool installQtHungarianTexts();

// The X display going away under the running program (a logout, a display
// manager's restart): Qt's xcb platform says "The X11 connection broke …" and
// ends the process there and then. From the moment this is called, that
// message runs `finishRun` first (on the thread that owns the window, before
// Qt goes on), and then ends the process with a non-zero status at once, with
// no static destructors while the program's threads still run. A `finishRun`
// that takes longer than `deadline` is not waited for. Any other message goes
// where it went before.
void finishRunWhenDisplayIsLost(std::function<void()> finishRun, std::chrono::milliseconds deadline);

// The exit status of a program whose display was lost.
inline constexpr int kDisplayLostExitStatus = 1;

}  // namespace olvo::platform
