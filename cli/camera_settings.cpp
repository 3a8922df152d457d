// Reading width, height, orientation, exposure, flash and comment from the PMP header.
#include "camera_settings.h"

#include <cmath>
#include <limits>

namespace kestrin::cli {

namespace {

constexpr std::size_t kWidthOffset = 22;
constexpr std::size_t kHeightOffset = 24;
constexpr std::size_t kOrientationOffset = 27;
constexpr std::size_t kCommentOffset = 52;
constexpr std::size_t kCommentSize = 19;
constexpr std::size_t kExposureOffset = 102;
constexpr std::size_t kFlashOffset = 118;

std::uint16_t bigEndian16(const PmpHeader& header, std::size_t offset) {
    return static_cast<std::uint16_t>(header.bytes[offset] << 8 | header.bytes[offset + 1]);
}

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

// The camera stores -100 times the base-2 logarithm of the time; 0 and below mean none, so
// every time is under a second. Written as cameras write such times, 1/N with N the nearest
// whole number, which every reader shows as it is; a time too short for a 32-bit N is none.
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
std::optional<std::string> description(const PmpHeader& header) {
    std::string text;
    bool visible = false;
    for (std::size_t i = 0; i < kCommentSize; ++i) {
        const std::uint8_t c = header.bytes[kCommentOffset + i];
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
    settings.width = pixels(bigEndian16(header, kWidthOffset));
    settings.height = pixels(bigEndian16(header, kHeightOffset));
    settings.orientation = exifOrientation(header.bytes[kOrientationOffset]);
    settings.exposureTime =
        exposureTime(static_cast<std::int16_t>(bigEndian16(header, kExposureOffset)));
    settings.flash = exifFlash(header.bytes[kFlashOffset]);
    settings.description = description(header);
    return settings;
}

}  // namespace kestrin::cli
