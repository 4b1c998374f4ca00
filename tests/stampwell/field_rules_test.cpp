// The rules Stampwell applies to its field texts, one table per rule.
#include "stampwell/field_rules.h"

#include "tests/stampwell/qstring_print.h"

#include <gtest/gtest.h>

using namespace olvo::stampwell;

// Checks the text rules behind Stampwell's fields with plain function calls and no window. Digits
// are grouped into times and dates, a recording's path is split into its fields, typed times and
// dates are judged, and the subtitle's name is formed. Most checks run over a table of inputs and
// expected results, and print the input when one fails. The tests share no state, so their order
// does not matter.
TEST(DigitPattern, PlacesDigitsRightAlignedAndZeroFills) {
    struct Case {
        const char* text;
        const char* time;
        const char* date;
    } const cases[] = {
        {"080000", "08:00:00", "0008-00-00"},
        {"930", "00:09:30", "0000-09-30"},
        {"5", "00:00:05", "0000-00-05"},
        {"20060214", "2006:02:14", "2006-02-14"},  // spare digits widen the first group
        {"0", "00:00:00", "0000-00-00"},
        {"12a", "12a", "12a"},  // not a number: unchanged
        {"", "", ""},
        {"-5", "-5", "-5"},
    };
    // Groups fill from the right: "930" gives 30, then 9 padded to 09, then an empty group as 00.
    // The same digits therefore read 00:09:30 in one pattern and 0000-09-30 in the other.
    for (const auto& c : cases) {
        EXPECT_EQ(applyDigitPattern(c.text, {2, 2, 2}, u':'), QString::fromUtf8(c.time)) << c.text;
        EXPECT_EQ(applyDigitPattern(c.text, {4, 2, 2}, u'-'), QString::fromUtf8(c.date)) << c.text;
    }
}

TEST(RecordingName, GivesTheFieldsOfTheRecordersNames) {
    const auto f = fieldsFromRecordingPath("/srv/Media/abc-20060214-080000-010000-R64.wmv");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->channel, "abc");
    EXPECT_EQ(f->start, "08:00:00");
    EXPECT_EQ(f->length, "01:00:00");
    EXPECT_EQ(f->date, "2006-02-14");

    // a longer short name shifts every field with it
    const auto g = fieldsFromRecordingPath(QString::fromUtf8("/m/Kossuth Rádió-20240115-235958-000002-R64.wmv"));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->channel, QString::fromUtf8("Kossuth Rádió"));
    EXPECT_EQ(g->start, "23:59:58");
    EXPECT_EQ(g->length, "00:00:02");
    EXPECT_EQ(g->date, "2024-01-15");
}

TEST(RecordingName, CountsTheHyphensOfTheWholePath) {
    EXPECT_FALSE(fieldsFromRecordingPath("/m/a-b-c-d.wmv"));  // three: not the recorder's form
    EXPECT_FALSE(fieldsFromRecordingPath("/m/abc.wmv"));
    EXPECT_FALSE(fieldsFromRecordingPath(""));
    // the fourth hyphen is in a folder's name, and counts
    const auto f = fieldsFromRecordingPath("/m/hir-ado/R1-20060214-080000-010000.wmv");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->channel, "R1");
    EXPECT_EQ(f->length, "01:00:00");
    // every hyphen in folders and none in the name: no short name to measure from
    EXPECT_FALSE(fieldsFromRecordingPath("/m/a-b/c-d/e-f/felvetel.wmv"));
}

TEST(RecordingName, ShortOrOddNamesGiveWhatTheyHold) {
    // texts that are no numbers stay as they are; missing ones are empty
    const auto f = fieldsFromRecordingPath("/m-n/o-p/x-2006-0800");
    // Fields are cut by position after the short name: eight characters follow "x-", giving
    // "2006-080", whose hyphen keeps it from being a number. One character remains, so nothing is
    // left for start and length.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->channel, "x");
    EXPECT_EQ(f->date, "2006-080");
    EXPECT_EQ(f->start, "");
    EXPECT_EQ(f->length, "");
}

TEST(TimeField, LeavingTidiesOrResetsTheText) {
    struct Case {
        const char* typed;
        const char* result;
        bool reselect;
    } const cases[] = {
        {"930", "00:09:30", false},     {"93000", "09:30:00", false},  {"5", "00:00:05", false},
        {"8:5", "08:05:00", false},     {"8:5:7", "08:05:07", false},  {"08:00:00", "08:00:00", false},
        {"23:59:59", "23:59:59", false}, {"080000", "08:00:00", false}, {"25:00:00", "00:00:00", true},
        {"12:60:00", "00:00:00", true},  {"99", "00:00:00", true},      {"1234567", "00:00:00", true},
        {"8:", "00:00:00", true},        {"abc", "00:00:00", false},    {"1:2:3:4", "00:00:00", true},
        {"", "00:00:00", false},
    };
    // Two results are checked apart: "abc" and "99" both reset to 00:00:00, but only "99" asks for
    // the field to be selected again.
    for (const auto& c : cases) {
        const auto check = checkTimeField(c.typed);
        EXPECT_EQ(check.text, c.result) << c.typed;
        EXPECT_EQ(check.reselect, c.reselect) << c.typed;
    }
}

TEST(DateField, ReadsTheUsualDateForms) {
    const QDate day(2006, 2, 14);
    for (const char* text : {"2006-02-14", "2006.02.14", "2006.02.14.", "2006/02/14", "2006-2-14", " 2006-02-14 "})
        EXPECT_EQ(readDateField(text), day) << text;
    // A date must exist in the calendar, start with the year and keep to one separator. A closing
    // dot goes only with the dotted form, and bare digits are refused here although time fields
    // take them.
    for (const char* text : {"2006-02-30", "2006-13-01", "14.02.2006", "2006-02.14", "2006-02-14.", "20060214",
                             "2006ABCD", "", "0000-01-01"})
        EXPECT_FALSE(readDateField(text)) << text;
    EXPECT_EQ(dateFieldText(day), "2006-02-14");
}

TEST(Names, SubtitleNameDropsTheLastFourCharacters) {
    // The cut is by count: ".wmv" is four characters, so ".sub" takes its place. A path without a
    // slash yields no file name at all.
    EXPECT_EQ(subtitleNameFor("abc-20060214-080000-010000-R64.wmv"), "abc-20060214-080000-010000-R64.sub");
    EXPECT_EQ(subtitleNameFor(QString::fromUtf8("Rádió.wmv")), QString::fromUtf8("Rádió.sub"));
    EXPECT_EQ(fileNameOfPath("/a/b-c/d.wmv"), "d.wmv");
    EXPECT_FALSE(fileNameOfPath("d.wmv"));
}
