// The command line through its wide form, so names outside the ANSI code page come whole.
#include "command_line.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <optional>

#include "platform/utf8.h"

std::vector<std::string> CommandLineArguments() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return {};
    std::vector<std::string> arguments;
    // The first is the program's own name.
    for (int i = 1; i < count; ++i) {
        if (std::optional<std::string> argument = Utf8FromWide(argv[i], std::wcslen(argv[i])))
            arguments.push_back(*argument);
    }
    LocalFree(argv);
    return arguments;
}
