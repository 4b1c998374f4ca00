#pragma once
// Shared set-up of the recorder's window tests: one QApplication for the test
// program, and a program folder of its own for every test.

#include "platform/services/program_folder.h"
#include "platform/text/code_page.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>

namespace olvo::test {

inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "recorder_test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QApplication(argc, argv);  // lives as long as the test program
    return *app;
}

// Base of fixtures that hold windows as members: the application comes first.
struct WithApplication {
    WithApplication() { testApplication(); }
};

// A fresh program folder, made current for the test's lifetime.
class ProgramFolder {
public:
    ProgramFolder() { platform::setProgramFolder(dir_.path()); }
    ~ProgramFolder() { platform::setProgramFolder({}); }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    std::string str(const std::string& name) const { return (dir_ / name).string(); }

private:
    TempDir dir_;
};

// Text as it stands in the system's files (Windows-1250).
inline std::string ansi(const std::string& utf8) { return text::toAnsi(utf8); }

// Lines as the settings, last-state and log files hold them: each ends in CR LF.
inline std::string crlf(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A station folder as the tests on the test desktop use it: the settings
// ("Teszt Rádió", its short name, mpv as the player), the last state with its
// card and schedule, and the media folder beside the programs.
struct StationFiles {
    std::string card;
    std::string video;
    std::string shortName = "teszt";
    std::string makeTimecode = "1";
    std::string start = "00:00:00", end = "00:00:00", length = "00:00:00";
};

inline void writeStationFiles(const std::filesystem::path& folder, const StationFiles& station) {
    std::filesystem::create_directory(folder / "Media");
    writeFileBytes(folder / "olvo.ini", ansi(crlf({"Teszt Rádió", station.shortName, station.video, "/usr/bin/mpv",
                                                   station.makeTimecode, (folder / "Media").string()})));
    writeFileBytes(folder / (station.shortName + ".ini"),
                   ansi(crlf({station.card, "", station.start, station.end, station.length})));
}

}  // namespace olvo::test
