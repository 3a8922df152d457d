// Test helper: opens a file with the share mode given as a number (0: sole access), answers "y"
// (or "n"), and holds it until its standard input ends.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const auto shareMode = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    const HANDLE file = CreateFileA(argv[1], GENERIC_READ, shareMode, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const char answer = file != INVALID_HANDLE_VALUE ? 'y' : 'n';
    DWORD count = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &count, nullptr);
    char c;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &count, nullptr) && count == 1) {
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}
