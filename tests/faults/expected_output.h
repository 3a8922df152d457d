// Both conversions with what each must write, and the times the fault tests start files with.
#pragma once

#include <string>

#include "convert.h"
#include "fixtures.h"

namespace kestrin::test {

// Both conversions, for tables that run a case through each.
struct Conversion {
    const char* name;
    ConversionResult (*run)(const std::string& input);
    const char* outputName;  // of an input named "x.PMP"
    Bytes (*expected)(const Bytes& pmp);
    bool writesTrailer;
};

inline const Conversion kConversions[] = {
    {"full", [](const std::string& input) { return ConvertDroppedPmp(input); }, "x.jpg",
     fullOutputOf, true},
    {"plain", ConvertPlainPmp, "x.JPG", bodyOf, false},
};

// Times far from any the tests' conversions write, so that a change to them shows.
constexpr std::int64_t kInputTime = 1086000000;    // 2004-05-31
constexpr std::int64_t kEarlierTime = 1117000000;  // 2005-05-25

}  // namespace kestrin::test
