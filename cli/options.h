// The command line of kestrin-convert: its options, their parsing and the help text.
#pragma once

#include <string>
#include <vector>

namespace kestrin::cli {

struct Options {
    bool recursive = false;
    bool plain = false;
    bool exif = false;
    bool dryRun = false;
    bool quiet = false;
    unsigned jobs = 1;
    std::vector<std::string> paths;
};

struct CommandLine {
    enum class Action { Convert, ShowHelp, ShowVersion, UsageError };
    Action action = Action::Convert;
    Options options;
    std::string error;  // for a usage error, what was wrong
};

// Reads the arguments with getopt_long, which reports unknown options itself.
CommandLine parseCommandLine(int argc, char** argv);

const char* helpText();

}  // namespace kestrin::cli
