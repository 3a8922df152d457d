// File names as a user can paste them back into a shell.
#pragma once

#include <string>

namespace kestrin::cli {

// The name as it is when a POSIX shell reads it back unchanged as one word; otherwise quoted
// the way ls quotes for a shell: in single quotes, each control character or byte that is not
// UTF-8 as $'\n' or $'\377', each quote mark as \'. A name with a space, a quote mark or any
// other character a shell splits at, expands or drops is quoted, so that no plain name can
// read as a quoted one and the arrow between two names reads one way only.
std::string quoteName(const std::string& name);

// The name as it is when neither cmd nor PowerShell gives any of its characters a meaning;
// otherwise in double quotes, which both read back as they stand. What cannot be typed there,
// a control character or bytes that are not UTF-8, shows as <U+0007> or <0xFF>: no Windows
// name holds "<" or ">", so none can be taken for such an escape.
std::string quoteForCmd(const std::string& name);

}  // namespace kestrin::cli
