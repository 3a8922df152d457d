// The file dialog's filter text, "description|pattern|description|pattern||", taken apart.
#pragma once

#include <string>
#include <vector>

struct FileFilter {
    std::string description;
    std::string pattern;
};

// The pairs in the order written. The list ends at the first empty field (the closing "||")
// or at the end of the text; a description left without a pattern is dropped.
std::vector<FileFilter> ParseFilterText(const std::string& text);
