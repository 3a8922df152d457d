// What the program was started with, after its own name.
#pragma once

#include <string>
#include <vector>

// The arguments in UTF-8, split by the system's own quoting rules, in their order. An argument
// that is not valid UTF-16 is left out rather than passed on misspelt. Windows cuts a command
// line at the longest it passes on; the last argument of a line that long may be only the start
// of what was meant, and is left out too.
std::vector<std::string> CommandLineArguments();
