// The file managers' thumbnail of a PMP file: its picture decoded at a reduced scale, fitted
// within a square, turned upright as the header says, written as a PNG file.
#pragma once

#include <string>

namespace kestrin::cli {

constexpr unsigned kMaxThumbnailSize = 1024;  // the freedesktop specification's largest

// Writes the thumbnail of the PMP file `input`, at most `size` pixels wide and high, to
// `output`; returns 0. A file that is no PMP file or holds a broken picture gets a message on
// standard error and status 1, and nothing is written.
int writeThumbnail(const std::string& input, const std::string& output, unsigned size);

}  // namespace kestrin::cli
