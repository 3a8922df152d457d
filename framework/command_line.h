// What the program was started with, after its own name.
#pragma once

#include <string>
#include <vector>

// The arguments in UTF-8, split by the system's own quoting rules, in their order. An argument
// that is not valid UTF-16 is left out rather than passed on misspelt.
std::vector<std::string> CommandLineArguments();
