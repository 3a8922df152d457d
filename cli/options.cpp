// Reading kestrin-convert's command line with getopt_long.
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace kestrin::cli {

namespace {

constexpr unsigned kMaxJobs = 256;

enum LongOnly { kPlain = 256, kExif, kVersion };

const option kLongOptions[] = {
    {"recursive", no_argument, nullptr, 'r'},
    {"plain", no_argument, nullptr, kPlain},
    {"exif", no_argument, nullptr, kExif},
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

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine line;
    Options& options = line.options;
    // getopt_long names the program by argv[0] in its own messages; keep that short.
    static char programName[] = "kestrin-convert";
    argv[0] = programName;
    optind = 1;
    int choice;
    while ((choice = getopt_long(argc, argv, "rnj:qh", kLongOptions, nullptr)) != -1) {
        switch (choice) {
            case 'r': options.recursive = true; break;
            case kPlain: options.plain = true; break;
            case kExif: options.exif = true; break;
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
    if (options.plain && options.exif) {
        return usageError("--exif cannot go with --plain, which writes the image alone");
    }
    for (int i = optind; i < argc; ++i)
        options.paths.emplace_back(argv[i]);
    if (options.paths.empty()) return usageError("no PATH given");
    return line;
}

const char* helpText() {
    return "Usage: kestrin-convert [OPTIONS] PATH...\n"
           "Converts the PMP picture files of Sony Cyber-shot DSC-F cameras into JPEG files\n"
           "beside them. Each \"name.PMP\" (any letter case) becomes \"name.jpg\": the JPEG "
           "image,\n"
           "then the 124-byte PMP header as a trailing JPEG comment, with the file's last-write\n"
           "time set from the header. An existing output is replaced, unless it is read-only.\n"
           "\n"
           "  -r, --recursive  convert every PMP file in the folders given and below them,\n"
           "                   in sorted order (symbolic links to folders are not followed)\n"
           "      --plain      write the JPEG image alone, to \"name.JPG\": no comment, no times\n"
           "      --exif       also record the header's capture time as EXIF DateTimeOriginal\n"
           "                   and its modification time as DateTime, in a segment after the\n"
           "                   image's start marker; the image data stays as it is\n"
           "  -n, --dry-run    say what would be written, write nothing\n"
           "  -j, --jobs=N     convert N files at a time (default 1); the report keeps the\n"
           "                   order of the files\n"
           "  -q, --quiet      report failures only: no lines for converted or skipped files,\n"
           "                   no progress, no summary\n"
           "  -h, --help       show this help and exit\n"
           "      --version    show the version and exit\n"
           "\n"
           "Each converted file prints \"IN -> OUT\" on standard output. A path that is not a PMP\n"
           "name, and a folder given without -r, is skipped with a message on standard error;\n"
           "so is each failure, with its reason. Inside folders, files that are not PMP files\n"
           "are passed over without a message. A closing line on standard output counts the\n"
           "files: \"N converted, N skipped, N failed\" (in a dry run, \"N would be converted,\n"
           "N skipped, N would fail\"). When standard error is a terminal, a batch of 100\n"
           "files or more shows its progress there.\n"
           "\n"
           "Exit status: 0 when every PMP file was converted, 1 when any failed, 2 for a usage\n"
           "error.\n";
}

}  // namespace kestrin::cli
