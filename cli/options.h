// The command line of kestrin-convert: its options, their parsing, the help and version texts.
#pragma once

#include <string>
#include <vector>

namespace kestrin::cli {

struct Options {
    bool recursive = false;
    bool followLinks = false;  // inside folders; names given are always followed
    bool plain = false;
    bool exif = false;
    bool restore = false;
    bool dryRun = false;
    bool quiet = false;
    unsigned jobs = 1;
    std::string filesFrom;  // "-" for standard input; empty when the names are arguments
    bool nulSeparated = false;
    bool thumbnail = false;  // paths are then the PMP file and the PNG file to write
    unsigned thumbnailSize = 128;
    std::vector<std::string> paths;
};

struct CommandLine {
    enum class Action { Convert, ShowHelp, ShowVersion, UsageError };
    Action action = Action::Convert;
    Options options;
    std::string error;  // for a usage error, what was wrong
};

// Reads the arguments with getopt_long.
CommandLine parseCommandLine(int argc, char** argv);

const char* helpText();
std::string versionText();

}  // namespace kestrin::cli
