// Gives a written JPEG file the creation and last-write times recorded in its PMP header.
#pragma once

#include "platform/platform.h"
#include "pmp_format.h"

namespace kestrin {

// Applies each record that is a valid calendar time, as local time of the recorded date, to
// the output through its own handle; an invalid record leaves that time as the writing left
// it. The last-access time is never changed. Returns whether the times could be set.
bool StampFileTimes(platform::OutputFile& output,
                    const PmpDateTime& createdAt,
                    const PmpDateTime& modifiedAt);

}  // namespace kestrin
