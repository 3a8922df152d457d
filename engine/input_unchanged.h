// Whether an input read through its held handle is still the file that was opened.
#pragma once

#include "platform/platform.h"

namespace kestrin {

// Nothing has opened it for writing since, where the system tells; elsewhere it still ends
// where it ended and has the size and last-write time it had.
bool unchangedSinceOpen(platform::InputFile& input);

}  // namespace kestrin
