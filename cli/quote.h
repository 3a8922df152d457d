// File names as a user can paste them back into a shell.
#pragma once

#include <string>

namespace kestrin::cli {

// The name as it is when it holds only printable text; otherwise quoted the way ls quotes
// on a terminal: in single quotes, each control character or byte that is not UTF-8 as
// $'\n' or $'\377', each quote mark as \'. A name holding a quote mark is quoted too, so
// that no plain name can read as a quoted one.
std::string quoteName(const std::string& name);

}  // namespace kestrin::cli
