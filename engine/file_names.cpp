// Extensions of paths, by ASCII letters alone: names are UTF-8 and other letters stay as they are.
#include "file_names.h"

namespace kestrin {

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string fileNameExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto separator = path.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
    return upperAscii(path.substr(dot));
}

std::string withExtension(const std::string& path, const char* extension) {
    return path.substr(0, path.rfind('.')) + extension;
}

}  // namespace kestrin
