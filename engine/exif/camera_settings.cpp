// Width, height, orientation, exposure, flash and comment from the header's fields, as EXIF
// writes them.
#include "camera_settings.h"

#include <cmath>
#include <limits>

namespace kestrin {

namespace {

std::optional<std::uint16_t> pixels(std::uint16_t value) {
    if (value == 0) return std::nullopt;  // no picture is 0 pixels wide
    return value;
}

// The camera counts quarter turns one way; EXIF names the turn that puts the picture upright.
std::optional<std::uint16_t> exifOrientation(std::uint8_t value) {
    switch (value) {
        case 0: return 1;  // horizontal
        case 1: return 8;  // rotate 270 CW
        case 2: return 3;  // rotate 180
        case 3: return 6;  // rotate 90 CW
        default: return std::nullopt;
    }
}

// A recorded 0 or below is no time, so every time is under a second. Written as cameras write
// such times, 1/N with N the nearest whole number, which every reader shows as it is; a time too
// short for a 32-bit N is none.
std::optional<Rational> exposureTime(std::int16_t value) {
    if (value <= 0) return std::nullopt;
    const long double perSecond = std::round(std::exp2(static_cast<long double>(value) / 100));
    if (perSecond > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return Rational{1, static_cast<std::uint32_t>(perSecond)};
}

std::optional<std::uint16_t> exifFlash(std::uint8_t value) {
    if (value > 1) return std::nullopt;
    return value;  // EXIF's bit 0 is "fired", the same two values
}

// Text up to the first NUL, in printable ASCII (EXIF's ImageDescription is ASCII); anything
// else, or nothing but blanks, is no description.
std::optional<std::string> description(const std::array<std::uint8_t, kPmpCommentSize>& comment) {
    std::string text;
    bool visible = false;
    for (const std::uint8_t c : comment) {
        if (c == 0) break;
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        visible = visible || c != ' ';
        text.push_back(static_cast<char>(c));
    }
    if (!visible) return std::nullopt;
    return text;
}

}  // namespace

CameraSettings readCameraSettings(const PmpHeader& header) {
    CameraSettings settings;
    settings.width = pixels(header.width());
    settings.height = pixels(header.height());
    settings.orientation = exifOrientation(header.quarterTurns());
    settings.exposureTime = exposureTime(header.exposure());
    settings.flash = exifFlash(header.flash());
    settings.description = description(header.comment());
    return settings;
}

}  // namespace kestrin
