// Quoting names that a POSIX shell would split, expand or change.
#include "quote.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace kestrin::cli {

namespace {

// The length of the printable UTF-8 character at `i`, or 0 for a control character, a C1
// control, or bytes that are not UTF-8 (overlong, surrogates, past U+10FFFF, cut short).
std::size_t printableLength(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF) return 0;
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code < 0xA0) return 0;  // C1 controls
    return length;
}

// What a shell splits a word at, expands or drops, anywhere in it or (the second) at its start.
constexpr const char* kShellSpecial = " \t$`\\\"';&|<>()*?[!{}";
constexpr const char* kShellSpecialFirst = "#~";

bool needsQuoting(const std::string& name) {
    if (!name.empty() && std::strchr(kShellSpecialFirst, name[0])) return true;
    for (std::size_t i = 0; i < name.size();) {
        // A path's own separator is part of how the platform spells it.
        if (std::strchr(kShellSpecial, name[i]) && !platform::isPathSeparator(name[i])) return true;
        const std::size_t length = printableLength(name, i);
        if (length == 0) return true;
        i += length;
    }
    return false;
}

std::string escaped(std::uint8_t c) {
    switch (c) {
        case '\a': return "\\a";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\v': return "\\v";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            return octal;
        }
    }
}

}  // namespace

std::string quoteName(const std::string& name) {
    if (!needsQuoting(name)) return name;
    std::string quoted = "'";
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '\'') {
            quoted += "'\\''";
            ++i;
            continue;
        }
        const std::size_t length = printableLength(name, i);
        if (length > 0) {
            quoted.append(name, i, length);
            i += length;
            continue;
        }
        // Leave the quotes for one $'...' run of all the unprintable bytes in a row.
        quoted += "'$'";
        for (; i < name.size() && name[i] != '\'' && printableLength(name, i) == 0; ++i)
            quoted += escaped(static_cast<std::uint8_t>(name[i]));
        quoted += "''";
    }
    quoted += "'";
    // Empty quotes left at either end say nothing: 'a'$'\n''' reads better as 'a'$'\n'.
    if (quoted.size() > 3 && quoted.compare(quoted.size() - 3, 3, "'''") == 0)
        quoted.resize(quoted.size() - 2);
    if (quoted.size() > 2 && quoted.compare(0, 2, "''") == 0) quoted.erase(0, 2);
    return quoted;
}

}  // namespace kestrin::cli

namespace kestrin::cli {

namespace {

// The characters that cmd's own name completion puts a name in quotes for, and those that
// PowerShell reads as a variable, a splat or a comment.
bool meansSomethingToCmd(char c) {
    return std::string_view(" &()[]{}^=;!'+,`~$@#%").find(c) != std::string_view::npos;
}

}  // namespace

std::string quoteForCmd(const std::string& name) {
    std::string shown;
    bool quote = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = printableLength(name, i);
        if (length > 0) {
            quote = quote || meansSomethingToCmd(name[i]);
            shown.append(name, i, length);
            i += length;
            continue;
        }
        quote = true;
        const auto byte = static_cast<std::uint8_t>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<std::uint8_t>(name[i + 1]) : 0;
        char escape[16];
        if (byte < 0x80) {
            std::snprintf(escape, sizeof escape, "<U+%04X>", byte);
            i += 1;
        } else if (byte == 0xC2 && next >= 0x80 && next < 0xA0) {  // a C1 control
            std::snprintf(escape, sizeof escape, "<U+%04X>", next);
            i += 2;
        } else {
            std::snprintf(escape, sizeof escape, "<0x%02X>", byte);
            i += 1;
        }
        shown += escape;
    }
    return quote ? '"' + shown + '"' : shown;
}

}  // namespace kestrin::cli
