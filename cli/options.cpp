// Reading kestrin-convert's command line with getopt_long.
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "kestrin_version.h"

namespace kestrin::cli {

namespace {

constexpr unsigned kMaxJobs = 256;

enum LongOnly { kPlain = 256, kExif, kRestore, kFilesFrom, kVersion };

const option kLongOptions[] = {
    {"recursive", no_argument, nullptr, 'r'},
    {"dereference", no_argument, nullptr, 'L'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"plain", no_argument, nullptr, kPlain},
    {"exif", no_argument, nullptr, kExif},
    {"restore", no_argument, nullptr, kRestore},
    {"dry-run", no_argument, nullptr, 'n'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

bool parseJobs(const char* text, unsigned& jobs) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    if (value < 1 || value > kMaxJobs) return false;
    jobs = static_cast<unsigned>(value);
    return true;
}

CommandLine usageError(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(error);
    return line;
}

// What cannot go together, or "" when the options agree.
std::string conflict(const Options& options) {
    if (options.restore && (options.plain || options.exif)) {
        return "--restore cannot go with --plain or --exif: it reads outputs of either kind";
    }
    if (options.nulSeparated && options.filesFrom.empty()) return "-0 goes with --files-from";
    if (!options.filesFrom.empty() && !options.paths.empty()) {
        return "--files-from cannot go with PATH arguments";
    }
    if (options.filesFrom.empty() && options.paths.empty()) return "no PATH given";
    return "";
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    Options& options = line.options;
    // getopt_long names the program by argv[0] in its own messages; keep that short.
    static char programName[] = "kestrin-convert";
    argv[0] = programName;
    optind = 1;
    int choice;
    while ((choice = getopt_long(argc, argv, "rL0nj:qh", kLongOptions, nullptr)) != -1) {
        switch (choice) {
            case 'r': options.recursive = true; break;
            case 'L': options.followLinks = true; break;
            case '0': options.nulSeparated = true; break;
            case kFilesFrom:
                if (optarg[0] == '\0') return usageError("--files-from needs a FILE, or -");
                options.filesFrom = optarg;
                break;
            case kPlain: options.plain = true; break;
            case kExif: options.exif = true; break;
            case kRestore: options.restore = true; break;
            case 'n': options.dryRun = true; break;
            case 'q': options.quiet = true; break;
            case 'j':
                if (!parseJobs(optarg, options.jobs)) {
                    return usageError("--jobs needs a number from 1 to " +
                                      std::to_string(kMaxJobs) + ", not '" + optarg + "'");
                }
                break;
            case 'h': line.action = CommandLine::Action::ShowHelp; return line;
            case kVersion: line.action = CommandLine::Action::ShowVersion; return line;
            default: return usageError("");  // getopt_long has said what was wrong
        }
    }
    for (int i = optind; i < argc; ++i)
        options.paths.emplace_back(argv[i]);
    const std::string error = conflict(options);
    if (!error.empty()) return usageError(error);
    return line;
}

const char* helpText() {
    return
#include "help_text.inc"
        ;
}

std::string versionText() {
    return "kestrin-convert (Kestrin) " KESTRIN_VERSION
           "\n"
           "Copyright (C) 2026 the Kestrin developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kestrin::cli
