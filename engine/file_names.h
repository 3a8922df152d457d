// The extension arithmetic the conversions' output names are made of.
#pragma once

#include <string>

namespace kestrin {

std::string upperAscii(std::string text);

// The text from the last "." of the file name itself, not of a folder on its path, in upper case
// ASCII; empty when the file name holds no ".".
std::string fileNameExtension(const std::string& path);

// The path cut at its last "." with `extension` put in its place.
std::string withExtension(const std::string& path, const char* extension);

}  // namespace kestrin
