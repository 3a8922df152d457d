// The command line through its wide form, so names outside the ANSI code page come whole.
#include "command_line.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <optional>

#include "utf8.h"

namespace {
// 32,767 characters with the closing zero: what Windows passes at most.
constexpr std::size_t kLongestCommandLine = 32766;
}  // namespace

std::vector<std::string> CommandLineArguments() {
    const wchar_t* commandLine = GetCommandLineW();
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
    if (argv == nullptr) return {};
    if (std::wcslen(commandLine) >= kLongestCommandLine && count > 1) --count;
    std::vector<std::string> arguments;
    // The first is the program's own name.
    for (int i = 1; i < count; ++i) {
        if (std::optional<std::string> argument = Utf8FromWide(argv[i], std::wcslen(argv[i])))
            arguments.push_back(*argument);
    }
    LocalFree(argv);
    return arguments;
}
