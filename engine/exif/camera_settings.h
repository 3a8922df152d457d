// The camera's settings that the PMP header records, in the terms EXIF uses for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pmp_format.h"

namespace kestrin {

struct Rational {
    std::uint32_t numerator;
    std::uint32_t denominator;
};

// Each field is empty when the header's value is out of range or unknown: a photo library
// trusts what it reads, so nothing is written that the camera did not clearly record.
struct CameraSettings {
    std::optional<std::uint16_t> width;        // pixels
    std::optional<std::uint16_t> height;       // pixels
    std::optional<std::uint16_t> orientation;  // EXIF's numbering: 1 upright, 3, 6, 8 turned
    std::optional<Rational> exposureTime;      // seconds
    std::optional<std::uint16_t> flash;        // EXIF's code: 0 did not fire, 1 fired
    std::optional<std::string> description;    // the comment, when it is printable text
};

CameraSettings readCameraSettings(const PmpHeader& header);

}  // namespace kestrin
