#pragma once
// Names for the cases of parameterised tests, so that a failing case says
// which case it is: the case prints itself (PrintTo), and its test name is that
// text made fit for a test name.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace olvo::test {

// Letters and digits are kept; every run of anything else becomes one "_".
inline std::string caseName(std::string_view text) {
    std::string name;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "empty" : name;
}

// The test name of a case that prints itself: INSTANTIATE_TEST_SUITE_P(…, PrintedCaseName()).
struct PrintedCaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return caseName(::testing::PrintToString(info.param));
    }
};

}  // namespace olvo::test
