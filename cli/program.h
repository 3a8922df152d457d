// kestrin-convert's body, the same on every platform; each platform's entry point calls it.
#pragma once

namespace kestrin::cli {

// Runs the program on its arguments, in UTF-8, and gives its exit status.
int runProgram(int argc, char** argv);

}  // namespace kestrin::cli
