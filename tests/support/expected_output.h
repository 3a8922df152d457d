// Both conversions with what each must write, for tables that run a case through each.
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
    {"plain", [](const std::string& input) { return convertPlainPmp(input); }, "x.JPG", bodyOf,
     false},
};

}  // namespace kestrin::test
