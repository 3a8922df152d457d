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

}  // namespace kestrin::cli
