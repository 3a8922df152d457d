// What a conversion of a given PMP file must write, built from the input's bytes alone.
#pragma once

#include <string>

#include "convert.h"
#include "fixtures.h"

namespace kestrin::test {

// The full conversion's output: the body, then FF FE 00 80 0A 03 and the 124 header bytes.
inline Bytes fullOutputOf(const Bytes& pmp) {
    Bytes out(pmp.begin() + 124, pmp.end());
    const Bytes prefix = {0xFF, 0xFE, 0x00, 0x80, 0x0A, 0x03};
    out.insert(out.end(), prefix.begin(), prefix.end());
    out.insert(out.end(), pmp.begin(), pmp.begin() + 124);
    return out;
}

// The plain conversion's output: the body alone.
inline Bytes plainOutputOf(const Bytes& pmp) {
    return Bytes(pmp.begin() + 124, pmp.end());
}

// Both conversions, for tables that run a case through each.
struct Conversion {
    const char* name;
    Outcome (*run)(const std::string& input);
    const char* outputName;  // of an input named "x.PMP"
    Bytes (*expected)(const Bytes& pmp);
    bool writesTrailer;
};

inline const Conversion kConversions[] = {
    {"full", [](const std::string& input) { return ConvertDroppedPmp(input); }, "x.jpg",
     fullOutputOf, true},
    {"plain", ConvertPlainPmp, "x.JPG", plainOutputOf, false},
};

// Times far from any the tests' conversions write, so that a change to them shows.
constexpr std::int64_t kInputTime = 1086000000;    // 2004-05-31
constexpr std::int64_t kEarlierTime = 1117000000;  // 2005-05-25

}  // namespace kestrin::test
