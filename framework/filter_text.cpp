// Takes the file dialog's filter text apart at its bars.
#include "filter_text.h"

// Cuts the text at each bar into fields, then pairs neighbouring fields into filters.
std::vector<FileFilter> ParseFilterText(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
        fields.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    // The piece after the last bar counts too, so "a|b||" gives a, b and two empty fields.
    fields.push_back(text.substr(start));

    std::vector<FileFilter> filters;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].empty() || fields[i + 1].empty()) break;
        filters.push_back({fields[i], fields[i + 1]});
    }
    return filters;
}
