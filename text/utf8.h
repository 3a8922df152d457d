// Names between the system's UTF-16 and the UTF-8 that Kestrin works in, for the Windows build:
// the one converter of the program, a library of its own so that the framework, which knows no
// engine, shares it with the engine's platform file, the window and kestrin-convert.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Nothing when the text is not valid UTF-16 (a lone surrogate): a repaired spelling would name
// another file, or none.
std::optional<std::string> Utf8FromWide(const wchar_t* text, std::size_t length);

// Invalid UTF-8 gives nothing rather than a look-alike.
std::optional<std::wstring> WideFromUtf8(const std::string& text);
