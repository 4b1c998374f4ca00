// The like rules of the window finder, as a table.
#include "platform/windows/like_pattern.h"
#include "tests/support/case_names.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    const char* pattern;
    bool matches;
};
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << "\" like \"" << c.pattern << '"'; }

const Case kCases[] = {
    {"preview-teszt-20-idx.wmv - mpv", "*preview-teszt-20-idx.wmv*", true},
    {"preview-teszt-20-idx.wmv", "*preview-teszt-20-idx.wmv*", true},  // "*" also matches nothing
    {"PREVIEW-teszt-20-idx.wmv - mpv", "*preview-teszt-20-idx.wmv*", false},  // letter case counts
    {"preview-teszt-21-idx.wmv - mpv", "*preview-teszt-20-idx.wmv*", false},
    {"", "*", true},
    {"", "", true},
    {"a", "", false},
    {"abc", "a?c", true},
    {"ac", "a?c", false},
    {"aőc", "a?c", true},  // "?" is one character, not one byte
    {"Rádió", "R?di?", true},
    {"x7y", "x#y", true},
    {"xay", "x#y", false},
    {"x77y", "x#y", false},
    {"b", "[abc]", true},
    {"d", "[abc]", false},
    {"m", "[a-z]", true},
    {"M", "[a-z]", false},
    {"d", "[!abc]", true},
    {"a", "[!abc]", false},
    {"*", "[*]", true},  // a wildcard inside a list is a plain character
    {"a", "[*]", false},
    {"[x", "[x", true},  // an open list is a plain "["
    {"mpv", "*m*p*v*", true},
    {"mvp", "*m*p*v*", false},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
    {"file.wmv", "*.wmv", true},
    {"file.wmv.part", "*.wmv", false},
};

class LikePattern : public ::testing::TestWithParam<Case> {};

TEST_P(LikePattern, Matches) {
    const Case& c = GetParam();
    EXPECT_EQ(olvo::platform::matchesLike(c.text, c.pattern), c.matches)
        << '"' << c.text << "\" like \"" << c.pattern << '"';
}

// A name made into a pattern matches itself only, whatever it holds.
TEST(LikeLiteral, MatchesTheTextItselfOnly) {
    using olvo::platform::likeLiteral;
    using olvo::platform::matchesLike;
    for (const char* text : {"r#1", "[adó]", "mi?", "a*b", "[!x]", "a[b", "sima", ""}) {
        EXPECT_TRUE(matchesLike(text, likeLiteral(text))) << text;
        EXPECT_FALSE(matchesLike(std::string(text) + "x", likeLiteral(text))) << text;
    }
    EXPECT_FALSE(matchesLike("r51", likeLiteral("r#1")));
    EXPECT_FALSE(matchesLike("mik", likeLiteral("mi?")));
    EXPECT_FALSE(matchesLike("axxb", likeLiteral("a*b")));
    EXPECT_FALSE(matchesLike("d", likeLiteral("[adó]")));
}

// The patterns are mostly punctuation, so the row number keeps the names apart.
INSTANTIATE_TEST_SUITE_P(Table, LikePattern, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "Row" + std::to_string(info.index) + "_" +
                                    olvo::test::caseName(::testing::PrintToString(info.param));
                         });

}  // namespace
