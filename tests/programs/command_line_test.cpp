// Every program answers --help and --version without a display and without
// touching a file; the windows say in one sentence that there is no display
// to show them on, instead of Qt's abort; an unknown argument is refused.
// Each program runs as a copy in a fresh folder, which must stay as it was.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using olvo::test::listFolder;
using olvo::test::ProcessResult;
using olvo::test::runProcess;
using olvo::test::TempDir;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// `program` copied into a fresh folder and run there with `arguments`, after
// the environment changes (env's -u NAME and NAME=VALUE).
struct ProgramRun {
    TempDir folder;
    ProcessResult result;
    ProgramRun(const std::string& program, const Strings& environment, const Strings& arguments) {
        fs::copy_file(fs::path(OLVO_BIN_DIR) / program, folder / program);
        Strings argv = {"/usr/bin/env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back((folder / program).string());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        result = runProcess(argv, folder.path());
    }
    // The folder holds the program alone: nothing was written.
    bool untouched(const std::string& program) const { return listFolder(folder.path()) == Strings{program}; }
};

// No display at all, and Qt told to use X.
const Strings kNoDisplay = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"};

const Strings kPrograms = {"olvo", "cuewright", "stampwell", "wmindexer"};

// What --help prints first: the recorder's usage is English, the others'
// Hungarian.
std::string usageStart(const std::string& program) {
    return (program == "olvo" ? "Usage: " : "Használat: ") + program + " ";
}

TEST(CommandLine, HelpPrintsTheUsageWithoutADisplay) {
    // cuewright's and wmindexer's "-h" is not help: a media path, an unknown option
    const std::pair<std::string, const char*> asked[] = {
        {"olvo", "--help"},      {"olvo", "-h"},           {"cuewright", "--help"},
        {"stampwell", "--help"}, {"stampwell", "-h"},      {"wmindexer", "--help"},
    };
    for (const auto& [program, option] : asked) {
        SCOPED_TRACE(program + " " + option);
        const ProgramRun run(program, kNoDisplay, {option});
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
        EXPECT_TRUE(run.result.out.starts_with(usageStart(program))) << run.result.out;
        EXPECT_NE(run.result.out.find("--version"), std::string::npos);
        EXPECT_EQ(run.result.err, "");
        EXPECT_TRUE(run.untouched(program));
    }
}

TEST(CommandLine, VersionPrintsTheProjectsVersionWithoutADisplay) {
    for (const std::string& program : kPrograms) {
        const ProgramRun run(program, kNoDisplay, {"--version"});
        EXPECT_EQ(run.result.exitStatus, 0) << program << ": " << run.result.err;
        EXPECT_EQ(run.result.out, program + " " + OLVO_VERSION + "\n");
        EXPECT_EQ(run.result.err, "") << program;
        EXPECT_TRUE(run.untouched(program)) << program;
    }
}

// The windows without a display to show them on: one Hungarian sentence on
// standard error and exit status 1, not Qt's abort (134), and nothing written.
TEST(CommandLine, WindowsWithoutADisplaySaySoInOneSentence) {
    struct Case {
        const char* name;
        Strings environment;
        std::string said;  // a part of the sentence
    };
    const Case cases[] = {
        {"NoDisplay", kNoDisplay, "nincs grafikus kijelző (a DISPLAY üres)"},
        {"DisplayNotAnswering", {"-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb", "DISPLAY=:9797"},
         "a(z) „:9797” kijelző nem válaszol"},
        {"DefaultPlatformNoDisplay", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"},
         "nincs grafikus kijelző"},
    };
    for (const std::string program : {"olvo", "stampwell"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(program + " " + c.name);
            const ProgramRun run(program, c.environment, {});
            EXPECT_EQ(run.result.exitStatus, 1) << run.result.err;
            EXPECT_TRUE(run.result.err.starts_with(program + ": ")) << run.result.err;
            EXPECT_NE(run.result.err.find(c.said), std::string::npos) << run.result.err;
            EXPECT_NE(run.result.err.find("ezért a program nem indul el"), std::string::npos) << run.result.err;
            // one sentence, one line
            EXPECT_TRUE(run.result.err.ends_with(".\n")) << run.result.err;
            EXPECT_EQ(run.result.err.find('\n'), run.result.err.size() - 1) << run.result.err;
            EXPECT_EQ(run.result.out, "");
            EXPECT_TRUE(run.untouched(program));
        }
    }
}

TEST(CommandLine, UnknownArgumentIsRefusedWithTheUsage) {
    struct Case {
        std::string program;
        Strings arguments;
        int exitStatus;
        std::string said;
    };
    const Case cases[] = {
        {"olvo", {"--strat"}, 2, "olvo: unknown argument: --strat\n"},
        {"stampwell", {"--strat"}, 2, "stampwell: ismeretlen argumentum: --strat\n"},
        {"stampwell", {"felvetel.wmv"}, 2, "stampwell: ismeretlen argumentum: felvetel.wmv\n"},
        {"wmindexer", {"--strat", "x"}, 2, "usage: wmindexer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.arguments.front());
        const ProgramRun run(c.program, {"QT_QPA_PLATFORM=offscreen"}, c.arguments);
        EXPECT_EQ(run.result.exitStatus, c.exitStatus) << run.result.err;
        EXPECT_NE(run.result.err.find(c.said), std::string::npos) << run.result.err;
        EXPECT_EQ(run.result.out, "");
        EXPECT_TRUE(run.untouched(c.program)) << "the program ended before its start-up";
    }
}

}  // namespace
