// The file dialog's filter text, taken apart into description and pattern pairs.
#include <gtest/gtest.h>

#include "filter_text.h"

inline bool operator==(const FileFilter& a, const FileFilter& b) {
    return a.description == b.description && a.pattern == b.pattern;
}

namespace {

struct Case {
    const char* text;
    std::vector<FileFilter> filters;
};

TEST(FilterText, PairsInTheOrderWritten) {
    const Case cases[] = {
        {"Sony Cyber Shot DSC-F Seriese PMP Files(*.PMP)|*.PMP||",
         {{"Sony Cyber Shot DSC-F Seriese PMP Files(*.PMP)", "*.PMP"}}},
        {"Photos|*.PMP;*.JPG|All files|*.*||", {{"Photos", "*.PMP;*.JPG"}, {"All files", "*.*"}}},
        // Without the closing bars the text simply ends.
        {"Photos|*.PMP", {{"Photos", "*.PMP"}}},
        // The first empty field ends the list; what follows it is not read.
        {"A|*.a||B|*.b||", {{"A", "*.a"}}},
        // A description left without its pattern is dropped.
        {"A|*.a|B", {{"A", "*.a"}}},
        {"A|*.a|B|", {{"A", "*.a"}}},
        {"", {}},
        {"||", {}},
        // Spaces and parentheses are kept exactly as written.
        {" Spaced ( x ) | *.x ||", {{" Spaced ( x ) ", " *.x "}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFilterText(c.text), c.filters) << '"' << c.text << '"';
    }
}

}  // namespace
