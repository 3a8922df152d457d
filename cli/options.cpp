// Reading kestrin-convert's command line with getopt_long.
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "kestrin_version.h"
#include "thumbnail.h"

namespace kestrin::cli {

namespace {

constexpr unsigned kMaxJobs = 256;

// Values start at 256, above every character code, so an option without a short letter cannot be
// mistaken for one in the switch of parseCommandLine. kThumbnail and kSize exist even in builds
// whose table leaves them out, so that switch compiles either way.
enum LongOnly { kPlain = 256, kExif, kRestore, kFilesFrom, kVersion, kThumbnail, kSize };

// With a null flag pointer, getopt_long returns the last field, so "--jobs" and "-j" reach the
// same case. The zeroed last entry ends the table for getopt_long and for the loop in
// refusedOption.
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
#ifdef KESTRIN_THUMBNAILER
    {"thumbnail", no_argument, nullptr, kThumbnail},
    {"size", required_argument, nullptr, kSize},
#endif
    {nullptr, 0, nullptr, 0},
};

// Takes a whole decimal number from 1 to `most`; on failure `number` keeps its old value.
bool parseNumber(const char* text, unsigned most, unsigned& number) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // An `end` still at the start means no digits, as in ""; one short of the terminator means
    // trailing text, as in "4x". strtoul negates after a minus sign instead of failing: with a
    // 64-bit long, "-18446744073709551615" would come out as 1 and pass the range check.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    // Compared before narrowing: with a 64-bit long, 4294967297 would turn into 1 in the cast.
    if (value < 1 || value > most) return false;
    number = static_cast<unsigned>(value);
    return true;
}

CommandLine usageError(std::string error) {
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.error = std::move(error);
    return line;
}

// What was wrong with the option getopt_long refused, in glibc's words: the C libraries of the
// platforms word and name these differently (MinGW's by the program's full path).
std::string refusedOption(char** argv, int choice) {
    const std::string given = argv[optind - 1];
    const bool isLong = given.rfind("--", 0) == 0;
    // Without a "=" find gives npos and substr keeps everything; "--plain=x" becomes "--plain".
    const std::string name = given.substr(0, given.find('='));
    if (!isLong) {
        const std::string letter(1, static_cast<char>(optopt));
        return choice == ':' ? "option requires an argument -- '" + letter + "'"
                             : "invalid option -- '" + letter + "'";
    }
    if (choice == ':') return "option '" + name + "' requires an argument";
    // getopt_long leaves the option's value in optopt when it knew the option but not the
    // argument, and 0 when the name was unknown or ambiguous.
    if (optopt != 0) return "option '" + name + "' doesn't allow an argument";
    std::string possibilities;
    int matches = 0;
    for (const option* o = kLongOptions; o->name; ++o) {
        // A prefix test: "--re" fits both "--recursive" and "--restore", so both are listed and
        // the count reaches 2.
        if (std::string("--").append(o->name).rfind(name, 0) == 0) {
            possibilities += std::string(" '--") + o->name + "'";
            ++matches;
        }
    }
    if (matches > 1) return "option '" + name + "' is ambiguous; possibilities:" + possibilities;
    return "unrecognized option '" + given + "'";
}

// What cannot go together, or "" when the options agree.
std::string conflict(const Options& options, bool sizeGiven) {
    // The size alone cannot show whether the user gave it, hence the separate flag.
    if (sizeGiven && !options.thumbnail) return "--size goes with --thumbnail";
    if (options.thumbnail) {
        // The caller indexes both paths without checking, so exactly two must be ensured here.
        // Returning now also skips the checks meant for conversions.
        return options.paths.size() == 2 ? "" : "--thumbnail needs an INPUT and an OUTPUT file";
    }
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
    optind = 1;
    opterr = 0;  // its messages are ours
    int choice;
    bool sizeGiven = false;
    // The leading colon makes getopt_long return ':' for a missing argument instead of '?', which
    // refusedOption uses to tell the two apart.
    while ((choice = getopt_long(argc, argv, ":rL0nj:qh", kLongOptions, nullptr)) != -1) {
        switch (choice) {
            case 'r': options.recursive = true; break;
            case 'L': options.followLinks = true; break;
            case '0': options.nulSeparated = true; break;
            case kFilesFrom:
                // An empty filesFrom stands for no list at all, here in conflict() and in
                // InputSource, so an empty name cannot be passed on.
                if (optarg[0] == '\0') return usageError("--files-from needs a FILE, or -");
                options.filesFrom = optarg;
                break;
            case kPlain: options.plain = true; break;
            case kExif: options.exif = true; break;
            case kRestore: options.restore = true; break;
            case 'n': options.dryRun = true; break;
            case 'q': options.quiet = true; break;
            case 'j':
                if (!parseNumber(optarg, kMaxJobs, options.jobs)) {
                    return usageError("--jobs needs a number from 1 to " +
                                      std::to_string(kMaxJobs) + ", not '" + optarg + "'");
                }
                break;
            case kThumbnail: options.thumbnail = true; break;
            case kSize:
                if (!parseNumber(optarg, kMaxThumbnailSize, options.thumbnailSize)) {
                    return usageError("--size needs a number from 1 to " +
                                      std::to_string(kMaxThumbnailSize) + ", not '" + optarg + "'");
                }
                sizeGiven = true;
                break;
            // Returns before conflict() runs, so help needs no PATH.
            case 'h': line.action = CommandLine::Action::ShowHelp; return line;
            case kVersion: line.action = CommandLine::Action::ShowVersion; return line;
            default: return usageError(refusedOption(argv, choice));
        }
    }
    // Unless POSIXLY_CORRECT is set, getopt_long has moved the names behind the options: "a.PMP -r
    // b.PMP" leaves both names here.
    for (int i = optind; i < argc; ++i)
        options.paths.emplace_back(argv[i]);
    // Checked once everything is read, so the order of the options does not matter.
    const std::string error = conflict(options, sizeGiven);
    if (!error.empty()) return usageError(error);
    return line;
}

const char* helpText() {
    return
#include "help_text.inc"
        ;
}

std::string versionText() {
    // The macros must be string literals, as they are joined by standing side by side.
    return "kestrin-convert (Kestrin) " KESTRIN_VERSION "\n" KESTRIN_COPYRIGHT
           "\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace kestrin::cli
