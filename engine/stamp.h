// Gives a written JPEG file the creation and last-write times recorded in its PMP header.
#pragma once

#include <string>

#include "pmp_format.h"

namespace kestrin {

// Applies each record that is a valid calendar time, as local time of the recorded date;
// an invalid record leaves that time as the writing left it. The last-access time is never
// changed. Returns whether the file could be opened (an existing file only).
bool StampFileTimes(const std::string& path,
                    const PmpDateTime& createdAt,
                    const PmpDateTime& modifiedAt);

}  // namespace kestrin
