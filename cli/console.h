// The program's standard streams and its interruption by the user, one implementation per
// platform chosen by the build; each also holds the program's entry point, which hands the
// command line to runProgram as UTF-8.
#pragma once

#include <cstdio>
#include <string>

namespace kestrin::cli {

// Whether `stream` (stdout or stderr) is a terminal: a console window on Windows.
bool isTerminal(std::FILE* stream);

// Writes UTF-8 text to stdout or stderr: to a Windows console as its UTF-16, elsewhere as the
// bytes themselves. False, with errno set, when not all of it went out.
bool writeText(std::FILE* stream, const std::string& text);

// Takes the cursor back to the start of the line on the terminal `stream` and blanks the line:
// by the terminal's own sequence on POSIX, by console calls on Windows, whose consoles before
// Windows 10 (and Wine's) show such sequences as they are.
void wipeLine(std::FILE* stream);

// Whether a list of names ends each line with CR LF, as Windows writes lists; elsewhere a CR is
// a byte of the name.
extern const bool kListLinesEndInCrLf;

// A file name as the user's shell reads it back when pasted: cmd's and PowerShell's double
// quotes on Windows, a POSIX shell's quoting elsewhere.
std::string shellQuoted(const std::string& name);

// From now on an interruption asks the run to stop, as kestrin::requestStop does: Ctrl+C, and
// also SIGTERM and SIGHUP on POSIX, Ctrl+Break and the closing of the console on Windows. One
// that was ignored when the program started stays ignored.
void stopWhenInterrupted();
bool wasInterrupted();
// Once every temporary file is gone: ends the process as the interruption would have ended it
// unhandled, so the shell sees it, or returns the exit status that says so.
int endAsInterrupted();

}  // namespace kestrin::cli
