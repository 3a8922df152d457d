// The program's one converter between its UTF-8 and the system's UTF-16, strict both ways.
#include "utf8.h"

#include <windows.h>

#include <climits>

// Converts between UTF-16 and UTF-8 by calling the system twice each way: once without a buffer to
// learn the size, then again to fill a string of that size. Empty input returns early as an empty
// string, since the system calls reject a zero length.
std::optional<std::string> Utf8FromWide(const wchar_t* text, std::size_t length) {
    if (length == 0) return std::string();
    if (length > INT_MAX) return std::nullopt;
    const int wideLength = static_cast<int>(length);
    // The explicit length keeps a terminator out of the count: a single é gives size 2.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wideLength, nullptr,
                                         0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, wideLength, utf8.data(), size,
                            nullptr, nullptr) != size)
        return std::nullopt;
    return utf8;
}

std::optional<std::wstring> WideFromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    // The system call takes an int, so a longer text is refused before the cast could change its
    // length.
    if (text.size() > INT_MAX) return std::nullopt;
    const int utf8Length = static_cast<int>(text.size());
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), utf8Length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), utf8Length, wide.data(),
                            size) != size)
        return std::nullopt;
    return wide;
}
