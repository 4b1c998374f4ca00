/*
 * Checks the conversion between UTF-8 and Windows-1250, and the reading and writing of text files
 * by lines. Text is UTF-8 in memory while the writer puts Windows-1250 bytes on disk, so the
 * writing tests compare raw bytes and the reading tests compare decoded lines. The file calls
 * return an error code that is false on success, hence ASSERT_FALSE around calls that must work. A
 * writer is opened, written to and then closed, and because it buffers, a disk error may show only
 * at the close.
 */
#include "platform/text/code_page.h"
#include "platform/text/text_file.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

using namespace olvo::text;
using olvo::test::readFileBytes;
using olvo::test::TempDir;
using olvo::test::writeFileBytes;

struct AnsiCase {
    const char* utf8;
    const char* ansi;
    // GoogleTest finds this by argument-dependent lookup and names the case by its text, not by
    // the raw bytes of the struct.
    friend void PrintTo(const AnsiCase& c, std::ostream* os) { *os << '"' << c.utf8 << '"'; }
};

class CodePageConversion : public testing::TestWithParam<AnsiCase> {};

TEST_P(CodePageConversion, WritesTheWindows1250Bytes) { EXPECT_EQ(toAnsi(GetParam().utf8), GetParam().ansi); }

// A hex escape takes in every hex digit that follows it, so a literal is split where the next
// letter is one: unsplit, \xE1 before "di" would be read as \xE1d.
INSTANTIATE_TEST_SUITE_P(
    Characters, CodePageConversion,
    testing::Values(AnsiCase{"teszt", "teszt"},
                    AnsiCase{"Teszt Rádió 999.99 MHz", "Teszt R\xE1" "di\xF3 999.99 MHz"},
                    // the two letters that set Windows-1250 apart from Latin-1
                    AnsiCase{"ő ű Ő Ű", "\xF5 \xFB \xD5 \xDB"},
                    AnsiCase{"Kódolás leállítva!", "K\xF3" "dol\xE1s le\xE1ll\xEDtva!"},
                    AnsiCase{"€", "\x80"},
                    // characters the code page lacks: one '?' each
                    AnsiCase{"日本 FM", "?? FM"}, AnsiCase{"a😀b", "a?b"},
                    // bytes that are not UTF-8: one '?' each, nothing dropped after them
                    AnsiCase{"x\xFFy", "x?y"}, AnsiCase{"\xC3", "?"}));

TEST(CodePage, ReadsBackWhatItWrote) {
    const std::string text = "Műsorszolgáltató megnevezése: Árvíztűrő tükörfúrógép";
    EXPECT_EQ(fromAnsi(toAnsi(text)), text);
}

TEST(CodePage, UndefinedBytesReadAsQuestionMarks) { EXPECT_EQ(fromAnsi("a\x81z"), "a?z"); }

// What the code page can hold, and which bytes an editor saved as UTF-8.
TEST(CodePage, TellsWhatFitsAndWhatIsUtf8) {
    // The text holds a real question mark, so a check that looked for '?' in the converted bytes
    // would wrongly reject it.
    EXPECT_TRUE(fitsAnsi("Rádió Győr 98.6 MHz ?"));
    EXPECT_FALSE(fitsAnsi("Радио Ω"));
    EXPECT_FALSE(fitsAnsi("Rádió ♫"));
    EXPECT_TRUE(isUtf8WithLetters("Felvételek"));
    EXPECT_FALSE(isUtf8WithLetters("plain ascii")) << "both encodings agree: nothing to tell";
    EXPECT_FALSE(isUtf8WithLetters(toAnsi("Felvételek Rádió"))) << "Windows-1250 accents are no UTF-8";
    EXPECT_FALSE(isUtf8WithLetters(std::string("\xC3", 1))) << "cut short";
    // C0 AF would decode to '/', which has the one-byte form 2F; UTF-8 allows only the shortest
    // form.
    EXPECT_FALSE(isUtf8WithLetters(std::string("\xC0\xAF", 2))) << "an overlong form";
}

TEST(TextFile, ReadsAFileSavedInUtf8AsUtf8) {
    TempDir dir;
    bool wasUtf8 = false;
    std::vector<std::string> lines;
    for (const auto& [bytes, utf8] : {std::pair{std::string("Felvételek\r\nRádió\r\n"), true},
                                      std::pair{toAnsi("Felvételek\r\nRádió\r\n"), false}}) {
        writeFileBytes(dir / "olvo.ini", bytes);
        // Both results carry over from the first round, so the second read must turn wasUtf8 back
        // to false and replace the lines, not add to them.
        ASSERT_FALSE(readTextLines(dir / "olvo.ini", lines, wasUtf8));
        EXPECT_EQ(wasUtf8, utf8);
        EXPECT_EQ(lines, (std::vector<std::string>{"Felvételek", "Rádió"}));
    }
}

TEST(TextFile, WritesEachLineWithTheLineEndAskedFor) {
    TempDir dir;
    ASSERT_FALSE(writeTextFile(dir / "crlf.txt", {"Rádió", "", "x"}, LineEnd::CrLf));
    ASSERT_FALSE(writeTextFile(dir / "lf.txt", {"Rádió", "", "x"}, LineEnd::Lf));
    // The empty string gives a bare line end, and the last line gets one too.
    EXPECT_EQ(readFileBytes(dir / "crlf.txt"), "R\xE1" "di\xF3\r\n\r\nx\r\n");
    EXPECT_EQ(readFileBytes(dir / "lf.txt"), "R\xE1" "di\xF3\n\nx\n");
}

TEST(TextFile, ReplacesAnExistingFile) {
    TempDir dir;
    // Far longer than the new text, so a file that was not cut to length would show leftover z's.
    writeFileBytes(dir / "a.txt", std::string(5000, 'z'));
    ASSERT_FALSE(writeTextFile(dir / "a.txt", {"new"}, LineEnd::CrLf));
    EXPECT_EQ(readFileBytes(dir / "a.txt"), "new\r\n");
}

TEST(TextFile, AppendKeepsWhatWasThere) {
    TempDir dir;
    writeFileBytes(dir / "log.txt", "first\r\n");
    TextFileWriter writer(LineEnd::CrLf);
    ASSERT_FALSE(writer.open(dir / "log.txt", OpenMode::Append));
    ASSERT_FALSE(writer.writeLine("második"));
    ASSERT_FALSE(writer.flush());
    // flushed text is in the file while the writer is still open
    EXPECT_EQ(readFileBytes(dir / "log.txt"), "first\r\nm\xE1sodik\r\n");
    EXPECT_FALSE(writer.close());
}

TEST(TextFile, WritesMoreThanOneBufferInOrder) {
    TempDir dir;
    std::string expected;
    TextFileWriter writer(LineEnd::Lf);
    ASSERT_FALSE(writer.open(dir / "big.txt", OpenMode::Truncate));
    // The lines come to 208,890 bytes: 6 for "line " and the line end, times 20,000, plus 88,890
    // digits.
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i);
        ASSERT_FALSE(writer.writeLine(line));
        expected += line + "\n";
    }
    // Must land after any lines still in the buffer; write() adds no line end.
    ASSERT_FALSE(writer.write(std::string(100000, 'q')));  // larger than the buffer on its own
    expected += std::string(100000, 'q');
    ASSERT_FALSE(writer.close());
    EXPECT_EQ(readFileBytes(dir / "big.txt"), expected);
}

TEST(TextFile, ReportsTheSystemErrorOfAFileThatCannotBeMade) {
    TempDir dir;
    auto ec = writeTextFile(dir / "no-such-folder" / "a.txt", {"x"}, LineEnd::CrLf);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    TextFileWriter writer;
    EXPECT_EQ(writer.writeLine("not open"), std::errc::bad_file_descriptor);
}

TEST(TextFile, ReportsAFullDisk) {
    TextFileWriter writer;
    // Linux opens /dev/full normally but fails every write to it with "no space". The short line
    // only reaches the buffer, so writeLine succeeds and the error comes from close, which must
    // still leave the writer closed.
    ASSERT_FALSE(writer.open("/dev/full", OpenMode::Truncate));
    ASSERT_FALSE(writer.writeLine("buffered"));
    EXPECT_EQ(writer.close(), std::errc::no_space_on_device);
    EXPECT_FALSE(writer.isOpen());
}

struct SplitCase {
    std::string bytes;
    std::vector<std::string> lines;
    // PrintToString escapes control characters, so the line ends can be seen in a failure message.
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << testing::PrintToString(c.bytes); }
};

class ReadLines : public testing::TestWithParam<SplitCase> {};

TEST_P(ReadLines, SplitsAtEveryKindOfLineEnd) {
    TempDir dir;
    writeFileBytes(dir / "in.txt", GetParam().bytes);
    // Reading must replace this entry; the empty file, which yields no lines at all, would show it
    // if it stayed.
    std::vector<std::string> lines{"stale"};
    ASSERT_FALSE(readTextLines(dir / "in.txt", lines));
    EXPECT_EQ(lines, GetParam().lines);
}

// CR LF counts as one line end, not two. An end after the last line adds no empty line, and a last
// line without an end still counts: "\r\n\r\nx" gives "", "" and "x".
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ReadLines,
    testing::Values(SplitCase{"", {}}, SplitCase{"a\r\nb\r\n", {"a", "b"}}, SplitCase{"a\nb", {"a", "b"}},
                    SplitCase{"a\rb\r", {"a", "b"}}, SplitCase{"\r\n\r\nx", {"", "", "x"}},
                    SplitCase{"R\xE1" "di\xF3\r\n", {"Rádió"}}));

TEST(TextFile, ReadingAMissingFileIsAnError) {
    TempDir dir;
    std::vector<std::string> lines;
    EXPECT_EQ(readTextLines(dir / "missing.ini", lines), std::errc::no_such_file_or_directory);
    // Linux lets a folder be opened for reading and fails only the read itself, so the error of
    // the read has to be reported as well.
    EXPECT_EQ(readTextLines(dir.path(), lines), std::errc::is_a_directory);
}
